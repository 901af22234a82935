// What the printer received, as files a person can look at and a short text.
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "cardprint.h"

namespace cardprint {
namespace {

const char *SideName(uint16_t sideCode) { return sideCode == 2 ? "back" : sideCode == 1 ? "front" : "?"; }

}  // namespace

bool WriteReport(const CCardStation &station, const CARD_OPTIONS &options, const std::string &outDir,
                 std::string &report, std::string &why) {
  std::error_code ec;
  std::filesystem::create_directories(outDir, ec);
  if (ec) {
    why = "cannot create \"" + outDir + "\": " + ec.message();
    return false;
  }
  if (!station.WriteJobBytes(outDir + "/job.bin", why)) return false;
  const printersim::JobDecode job = station.DecodedJob();
  std::vector<std::string> files;
  if (!printersim::WriteJobPngs(job, outDir, files, why, true)) return false;

  std::ostringstream r;
  r << "Printed: ribbon " << RibbonName(options.ribbon) << ", " << options.copies << " cop"
    << (options.copies == 1 ? "y" : "ies") << ", " << (options.duplex ? "two-sided" : "one-sided") << ", "
    << (options.landscape ? "landscape" : "portrait") << "\n";
  r << "The printer received " << station.JobSize() << " bytes in " << job.packets << " packets: "
    << job.documents.size() << " document(s), " << job.CardCount() << " card(s)\n";
  size_t card = 0;
  for (const printersim::Document &doc : job.documents)
    for (const printersim::Card &c : doc.cards) {
      ++card;
      const bool identical = c.copies.size() > 1 && printersim::CopiesIdentical(c);
      r << "card " << card << ": " << c.copies.size() << " cop" << (c.copies.size() == 1 ? "y" : "ies")
        << (c.closed ? "" : ", not closed")
        << (identical ? "; the copies' panels are identical, the PNG files show the first copy" : "") << "\n";
      for (size_t k = 0; k < c.copies.size(); ++k) {
        const printersim::Copy &copy = c.copies[k];
        r << "  copy " << k + 1 << ": printer ribbon code " << copy.RibbonCode() << ", " << copy.panels.size()
          << " panel(s)" << (copy.endOfCard ? "" : ", no end of card") << "\n";
        for (const printersim::Panel &p : copy.panels)
          r << "    " << SideName(p.sideCode) << " " << p.CodeName() << ": " << p.lineCount << " lines, heat "
            << p.heat << "\n";
        for (const printersim::MagTrack &t : copy.tracks) {
          r << "    magnetic track " << t.track << ": ";
          if (t.decoded)
            r << t.text;
          else
            r << "(" << t.bytes.size() << " bytes of bits)";
          r << "\n";
        }
        for (const printersim::MagTrack &t : copy.tracks)
          if (!t.note.empty()) r << "    notes: magnetic track " << t.track << " " << t.note << "\n";
      }
    }
  if (!job.Ok()) r << "Decoding errors:\n" << job.ErrorText() << "\n";
  r << "Printer status values: PrinterStatus=" << station.PrinterValue(u"PrinterStatus")
    << " PrinterError=" << station.PrinterValue(u"PrinterError") << " CardCount=" << station.PrinterValue(u"CardCount")
    << "\n";
  r << "Job stream: " << outDir << "/job.bin\n";
  r << "Panels (" << files.size() << " PNG files) in " << outDir << "/\n";
  for (const std::string &f : files) r << "  " << std::filesystem::path(f).filename().string() << "\n";
  report = r.str();
  std::ofstream out(outDir + "/report.txt");
  out << report;
  if (!out) {
    why = "cannot write \"" + outDir + "/report.txt\"";
    return false;
  }
  return job.Ok() || (why = "the printer could not read the job:\n" + job.ErrorText(), false);
}

}  // namespace cardprint
