// The spooler reads a job in buffers of its own size, whatever the driver's writes were:
// the language monitor must carry a packet split across two WritePort calls over, so the
// printer decodes the same cards whatever the buffer.
#include <gtest/gtest.h>

#include "e2e_fixture.h"

namespace {

using e2e::RoadTest;

TEST_F(RoadTest, TheSameCardsWhateverTheDespoolBuffer) {
  cardprint::CARD_OPTIONS options;
  options.copies = 2;
  std::vector<uint8_t> first;
  for (size_t buffer : {size_t(1), size_t(7), size_t(512), size_t(4096), size_t(65536), SIZE_MAX}) {
    platform::SpoolerSetDespool(platform::DESPOOL_SETTINGS{buffer});
    station->Printer()->Update([](printersim::State &s) { s.job = printersim::JobState{}; });
    std::string why;
    ASSERT_TRUE(station->PrintCard(options, cardprint::MakeSampleCard(), nullptr, why)) << why;
    const printersim::JobDecode job = Job();
    ASSERT_TRUE(job.Ok()) << buffer << ": " << job.ErrorText();
    ASSERT_EQ(job.CardCount(), 1u) << buffer;
    ASSERT_NE(job.CopyAt(1), nullptr) << buffer;
    // The bytes differ by their session keys only; the decoded panels are the same.
    for (size_t copy = 0; copy < 2; copy++) {
      const printersim::Copy *c = job.CopyAt(copy);
      ASSERT_FALSE(c->panels.empty()) << buffer;
      std::vector<uint8_t> panels;
      for (const printersim::Panel &p : c->panels) panels.insert(panels.end(), p.levels.begin(), p.levels.end());
      if (first.empty()) first = panels;
      EXPECT_EQ(panels, first) << buffer << " copy " << copy;
    }
  }
}

}  // namespace
