// Decoded panels as PNG files, for a person to look at what the printer would print.
#include "decoder.h"

#include <png.h>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace printersim {

namespace {

// Lets the unique_ptr close the file on every return, including after the setjmp branch.
struct FileClose {
  void operator()(FILE *f) const { std::fclose(f); }
};

}  // namespace

// Writes an 8-bit grey image kDotsPerLine wide, with one row per whole line of levels. Each level
// v is stored as 255 - v, so a higher level shows darker.
bool WritePanelPng(const Panel &panel, const std::string &path, std::string &why) {
  // Integer division drops a partial last line: with kDotsPerLine levels plus a few more, only one
  // row is written.
  size_t lines = panel.levels.size() / kDotsPerLine;
  if (lines == 0) {
    why = "panel has no dot levels";
    return false;
  }
  std::unique_ptr<FILE, FileClose> file(std::fopen(path.c_str(), "wb"));
  if (!file) {
    why = "cannot create " + path;
    return false;
  }
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    why = "out of memory";
    return false;
  }
  std::vector<png_byte> row(kDotsPerLine);
  // libpng reports its failures by longjmp; nothing with a destructor is created below.
  if (setjmp(png_jmpbuf(png))) {
    // The jump lands here after any libpng failure inside the writes below, so the structs are
    // freed before the failure is reported.
    png_destroy_write_struct(&png, &info);
    why = "cannot write " + path;
    return false;
  }
  png_init_io(png, file.get());
  png_set_IHDR(png, info, static_cast<png_uint_32>(kDotsPerLine), static_cast<png_uint_32>(lines), 8,
               PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (size_t y = 0; y < lines; ++y) {
    for (size_t x = 0; x < kDotsPerLine; ++x) row[x] = static_cast<png_byte>(255 - panel.Level(y, x));
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  // The deleter's fclose result is ignored, so flushing here is the only check that the buffered
  // bytes reached the file.
  if (std::fflush(file.get()) != 0) {
    why = "cannot write " + path;
    return false;
  }
  return true;
}

// Compares each copy's panels with the first copy's, in order and field by field. A card with no
// copies counts as identical, and copies[0] is never touched then.
bool CopiesIdentical(const Card &card) {
  auto same = [](const Panel &a, const Panel &b) {
    return a.sideCode == b.sideCode && a.index == b.index && a.code == b.code && a.levels == b.levels;
  };
  for (const Copy &copy : card.copies)
    if (!std::equal(copy.panels.begin(), copy.panels.end(), card.copies[0].panels.begin(),
                    card.copies[0].panels.end(), same))
      return false;
  return true;
}

// Cards are numbered from 1 across all documents of the job. File names carry the card, the copy,
// the side, the panel index and its code name.
bool WriteJobPngs(const JobDecode &job, const std::string &directory, std::vector<std::string> &files,
                  std::string &why, bool firstOfIdentical) {
  size_t card = 0;
  for (const Document &doc : job.documents)
    for (const Card &c : doc.cards) {
      ++card;
      // With identical copies only the first is written. A card with no copies writes nothing
      // either way.
      const size_t copies = firstOfIdentical && CopiesIdentical(c) ? std::min<size_t>(c.copies.size(), 1) : c.copies.size();
      for (size_t k = 0; k < copies; ++k)
        for (const Panel &p : c.copies[k].panels) {
          std::string name = directory + "/card" + std::to_string(card) + "_copy" + std::to_string(k + 1) +
                             (p.sideCode == 2 ? "_back_" : "_front_") + std::to_string(p.index) + "_" +
                             p.CodeName() + ".png";
          // Stops at the first failure; files keeps the names already written.
          if (!WritePanelPng(p, name, why)) return false;
          files.push_back(name);
        }
    }
  return true;
}

}  // namespace printersim
