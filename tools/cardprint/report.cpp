// What the printer received, as files a person can look at and a short text.
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "cardprint.h"

namespace cardprint {
namespace {

// Side code 1 is the front, 2 the back, anything else "?".
const char *SideName(uint16_t sideCode) { return sideCode == 2 ? "back" : sideCode == 1 ? "front" : "?"; }

// The ribbon the printer received, by the type number its first copy's setup names, and
// whether that is the one asked for; a setup of type 0 prints no panel at all.
std::string RibbonText(const printersim::JobDecode &job, LONG asked) {
  const printersim::Copy *first = job.CopyAt(0);
  // With no decoded copy, the ribbon asked for is named.
  if (!first) return std::string("ribbon ") + RibbonName(asked);
  if (first->setup && first->RibbonCode() == 0) return "printing disabled";
  // Example: asked 1 ("ymck") and code 18 gives 1, "ribbon ymck". Code 99 has no entry, so -1
  // gives "ribbon of printer type 99 (the printer's; asked for ymck)".
  const LONG got = RibbonFromPrinterType(first->RibbonCode());
  if (got == asked) return std::string("ribbon ") + RibbonName(asked);
  const std::string name =
      got >= 0 ? std::string(RibbonName(got)) : "of printer type " + std::to_string(first->RibbonCode());
  return "ribbon " + name + " (the printer's; asked for " + RibbonName(asked) + ")";
}

bool WriteText(const std::string &outDir, const std::string &report, std::string &why) {
  std::ofstream out(outDir + "/report.txt");
  out << report;
  // The stream's state covers both a file that could not be opened and a failed write.
  if (!out) why = "cannot write \"" + outDir + "/report.txt\"";
  return static_cast<bool>(out);
}

}  // namespace

bool WriteReport(const CCardStation &station, const CARD_OPTIONS &options, const std::string &outDir,
                 std::string &report, std::string &why) {
  std::error_code ec;
  // A directory that already exists is not an error.
  std::filesystem::create_directories(outDir, ec);
  if (ec) {
    why = "cannot create \"" + outDir + "\": " + ec.message();
    return false;
  }
  const JOB_OUTCOME outcome = station.Outcome();
  // These outcomes write only the one-line report, with no job.bin or PNG files, and always return
  // false.
  if (outcome == JOB_OUTCOME::Queued || outcome == JOB_OUTCOME::Retrying || outcome == JOB_OUTCOME::OwnerHold) {
    if (outcome == JOB_OUTCOME::Queued)
      report = "Queued, not printed yet: " + station.OutcomeWhy() + "; the job waits in the queue and may print later\n";
    else if (outcome == JOB_OUTCOME::Retrying)
      report = "Queued, not printed yet: the spooler keeps trying (" + station.OutcomeWhy() +
               "); the card prints when the printer takes it: do not print it again\n";
    else
      report = "Waiting for its owner: " + station.OutcomeWhy() + "\n";
    // The short reason replaces why only when report.txt was written; otherwise the write error
    // stays.
    if (WriteText(outDir, report, why))
      why = outcome == JOB_OUTCOME::OwnerHold ? "the job waits for its owner" : "the card is queued, not printed yet";
    return false;
  }
  // A failure here returns before any report.txt is written.
  if (!station.WriteJobBytes(outDir + "/job.bin", why)) return false;
  const printersim::JobDecode job = station.DecodedJob();
  std::vector<std::string> files;
  if (!printersim::WriteJobPngs(job, outDir, files, why, true)) return false;

  std::ostringstream r;
  // Unreadable and every outcome not tested above take the headline with the options. Example: 2
  // copies, duplex with no back image, landscape gives "Printed: ribbon ymck, 2 copies, two-sided
  // with a blank back, landscape".
  if (outcome == JOB_OUTCOME::Deleted)
    r << "Deleted: the card was not printed; " << station.OutcomeWhy() << "\n";
  else if (outcome == JOB_OUTCOME::Cut)
    r << "Cut: the card was not printed; " << station.OutcomeWhy() << "\n";
  else if (outcome == JOB_OUTCOME::Refused)
    r << "Refused: the card was not printed; " << station.OutcomeWhy() << "\n";
  else if (outcome == JOB_OUTCOME::Waiting)
    r << "Waiting at the printer: " << station.OutcomeWhy() << "\n";
  else
    r << (outcome == JOB_OUTCOME::Unreadable ? "Not printed: " : "Printed: ") << RibbonText(job, options.ribbon)
      << ", " << options.copies << " cop" << (options.copies == 1 ? "y" : "ies") << ", "
      << (options.duplex ? (options.backImage ? "two-sided" : "two-sided with a blank back") : "one-sided") << ", " << (options.landscape ? "landscape" : "portrait") << "\n";
  r << "The printer received " << station.JobSize() << " bytes in " << job.packets << " packets: "
    << job.documents.size() << " document(s), " << job.CardCount() << " card(s)\n";
  size_t card = 0;
  for (const printersim::Document &doc : job.documents)
    for (const printersim::Card &c : doc.cards) {
      ++card;
      // Identity is checked only with more than one copy.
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
          // Undecoded tracks show only their byte count.
          if (t.decoded)
            r << t.text;
          else
            r << "(" << t.bytes.size() << " bytes of bits)";
          r << "\n";
        }
        // Notes come in a second pass, so they follow all the track lines of the copy.
        for (const printersim::MagTrack &t : copy.tracks)
          if (!t.note.empty()) r << "    notes: magnetic track " << t.track << " " << t.note << "\n";
      }
    }
  if (!job.Ok()) r << "Decoding errors:\n" << job.ErrorText() << "\n";
  const PRINTER_READING &reading = station.Reading();
  if (reading.read)
    r << "Printer status values: PrinterStatus=" << reading.status << " PrinterError=" << reading.error
      << " CardCount=" << reading.cardCount << "\n";
  else
    r << "Printer status values: the printer's error could not be read now\n";
  r << "Job stream: " << outDir << "/job.bin\n";
  r << "Panels (" << files.size() << " PNG files) in " << outDir << "/\n";
  // Only file names are listed; the directory is on the line above.
  for (const std::string &f : files) r << "  " << std::filesystem::path(f).filename().string() << "\n";
  report = r.str();
  // report.txt is written even for the failing outcomes below, so the files exist when false comes
  // back.
  if (!WriteText(outDir, report, why)) return false;
  if (outcome == JOB_OUTCOME::Deleted || outcome == JOB_OUTCOME::Cut) {
    why = std::string("the card was not printed: its job was ") + (outcome == JOB_OUTCOME::Cut ? "cut" : "deleted");
    return false;
  }
  // The comma operator sets why and returns false.
  if (outcome == JOB_OUTCOME::Refused) return why = "the card was not printed: the printer refused it", false;
  if (outcome == JOB_OUTCOME::Waiting)
    return why = "the card is not printed yet: the printer holds it while it reports an error", false;
  // Decoding errors fail the run even when the outcome would otherwise be Printed.
  if (outcome == JOB_OUTCOME::Unreadable || !job.Ok())
    return why = "the printer could not read the job:\n" + job.ErrorText(), false;
  return true;
}

}  // namespace cardprint
