// The service's message format: fields round-trip, and every field that claims more than
// the message holds or than its limit allows makes the message malformed.
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <linux/sockios.h>

#include <platform/clock.h>

#include <atomic>
#include <thread>

#include "spooler_wire.h"

using namespace platform::spool;

namespace {

TEST(Wire, FieldsRoundTrip) {
  CWireWriter w;
  w.U16(0xBEEF).U32(0x12345678).U64(0x1122334455667788ull).Bytes({1, 2, 3}).Text(u"Card \u00e9").Bytes({});
  CWireReader r(w.Data());
  uint16_t a = 0;
  uint32_t b = 0;
  uint64_t c = 0;
  std::vector<uint8_t> bytes, empty{9};
  std::u16string text;
  ASSERT_TRUE(r.U16(a) && r.U32(b) && r.U64(c) && r.Bytes(bytes) && r.Text(text) && r.Bytes(empty));
  EXPECT_TRUE(r.End());
  EXPECT_EQ(a, 0xBEEF);
  EXPECT_EQ(b, 0x12345678u);
  EXPECT_EQ(c, 0x1122334455667788ull);
  EXPECT_EQ(bytes, (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_EQ(text, u"Card \u00e9");
  EXPECT_TRUE(empty.empty());
}

TEST(Wire, MalformedFieldsAreRefused) {
  struct CASE {
    const char *what;
    std::vector<uint8_t> message;
    bool (*read)(CWireReader &);
  };
  auto text = [](CWireReader &r) {
    std::u16string s;
    return r.Text(s);
  };
  auto bytes = [](CWireReader &r) {
    std::vector<uint8_t> b;
    return r.Bytes(b, 8);
  };
  auto count = [](CWireReader &r) {
    uint32_t n;
    return r.Count(n, 4);
  };
  auto u64 = [](CWireReader &r) {
    uint64_t v;
    return r.U64(v);
  };
  const CASE cases[] = {
      {"a number cut short", {1, 2, 3}, u64},
      {"a text longer than the message", {5, 0, 0, 0, 'a', 0}, text},
      {"a text beyond its limit", {0x01, 0x10, 0, 0}, text},
      {"a text of 4 billion characters", {0xff, 0xff, 0xff, 0xff}, text},
      {"bytes beyond their limit", {9, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, bytes},
      {"bytes longer than the message", {4, 0, 0, 0, 1}, bytes},
      {"more items than could follow", {3, 0, 0, 0, 1, 2, 3, 4}, count},
  };
  for (const CASE &c : cases) {
    CWireReader r(c.message);
    EXPECT_FALSE(c.read(r)) << c.what;
    EXPECT_FALSE(r.Ok()) << c.what;
    // Once malformed, nothing more reads.
    uint16_t v;
    EXPECT_FALSE(r.U16(v)) << c.what;
    EXPECT_FALSE(r.End()) << c.what;
  }
  // Bytes left over are malformed too.
  std::vector<uint8_t> extra = {1, 0, 7};
  CWireReader r(extra);
  uint16_t v;
  ASSERT_TRUE(r.U16(v));
  EXPECT_FALSE(r.End());
}

// A message leaves in one write, its length with its payload: a sender held up between two
// writes would leave the receiver a silence inside the message. A packet socket keeps the
// writes apart, so each one arrives as its own packet.
TEST(Wire, AMessageLeavesInOneWrite) {
  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET, 0, fds), 0);
  for (const size_t size : {size_t{0}, size_t{1}, size_t{24}, size_t{4096}}) {
    SCOPED_TRACE(size);
    const std::vector<uint8_t> payload(size, 0x42);
    ASSERT_TRUE(WireSend(fds[0], payload));
    std::vector<uint8_t> packet(size + 64);
    ASSERT_EQ(recv(fds[1], packet.data(), packet.size(), MSG_DONTWAIT), static_cast<ssize_t>(size + 4));
    EXPECT_EQ(packet[0] | packet[1] << 8 | packet[2] << 16 | packet[3] << 24, static_cast<int>(size));
    EXPECT_EQ(std::vector<uint8_t>(packet.begin() + 4, packet.begin() + 4 + static_cast<ptrdiff_t>(size)), payload);
  }
  close(fds[0]);
  close(fds[1]);
}

TEST(Wire, AStreamCarriesWholeMessagesAndRefusesAnOversizedOne) {
  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  std::vector<uint8_t> big(200000, 0x42), got;
  ASSERT_TRUE(WireSend(fds[0], big));
  ASSERT_TRUE(WireSend(fds[0], {}));
  ASSERT_TRUE(WireReceive(fds[1], got));
  EXPECT_EQ(got, big);
  ASSERT_TRUE(WireReceive(fds[1], got));
  EXPECT_TRUE(got.empty());
  // A length beyond the limit is refused before anything is allocated for it.
  const uint8_t huge[4] = {0xff, 0xff, 0xff, 0x7f};
  ASSERT_EQ(write(fds[0], huge, 4), 4);
  EXPECT_FALSE(WireReceive(fds[1], got));
  // A stream that ends inside a message is not a message.
  const uint8_t cut[6] = {10, 0, 0, 0, 1, 2};
  ASSERT_EQ(write(fds[0], cut, 6), 6);
  close(fds[0]);
  EXPECT_FALSE(WireReceive(fds[1], got));
  close(fds[1]);
}

// Messages received under one budget hold no more than it allows together: the message that
// would take it above its limit is abandoned, the budget always holds exactly what the
// buffers hold, and it is empty again once they are released.
TEST(Wire, MessagesUnderABudgetHoldNoMoreThanItAllows) {
  // 150000 bytes: buffers of 64 KiB, 128 KiB and then the message's own length.
  constexpr size_t kMessage = 150000;
  const struct {
    size_t limit;
    int messages;  // on connections of their own, one after another
    int whole;     // how many of them come whole
  } cases[] = {
      {kMessage, 1, 1},
      {kMessage - 1, 1, 0},
      {2 * kMessage, 2, 2},
      {2 * kMessage - 1, 2, 1},
      {kMessage + (64u << 10), 2, 1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE("limit " + std::to_string(c.limit) + ", " + std::to_string(c.messages) + " messages");
    CWireBudget budget(c.limit);
    WIRE_RECEIVE how;
    how.budget = &budget;
    std::vector<std::vector<uint8_t>> got(static_cast<size_t>(c.messages));
    int whole = 0;
    size_t held = 0;
    for (auto &message : got) {
      int fds[2];
      ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
      ASSERT_TRUE(WireSend(fds[0], std::vector<uint8_t>(kMessage, 0x42)));
      whole += WireReceive(fds[1], message, how) ? 1 : 0;
      close(fds[0]);
      close(fds[1]);
      held += message.capacity();
      EXPECT_EQ(budget.Held(), held);
      EXPECT_LE(budget.Held(), c.limit);
    }
    EXPECT_EQ(whole, c.whole);
    for (auto &message : got) WireRelease(message, &budget);
    EXPECT_EQ(budget.Held(), 0u);
  }
}

// A message must be whole within its time from its first byte, however steadily its bytes
// come: one that takes longer is abandoned, one within it is received. The sender gives a
// byte every 20 s of virtual time, each once the receiver took the one before.
TEST(Wire, AMessageNotWholeInItsTimeIsAbandonedHoweverItsBytesCome) {
  platform::ClockSetMode(platform::ClockMode::Virtual);
  const struct {
    uint32_t payload;  // bytes after the length, one at a time
    bool whole;
  } cases[] = {{1, true}, {2, true}, {4, false}, {7, false}};  // whole at 80 s, 100 s, 140 s, 200 s
  for (const auto &c : cases) {
    SCOPED_TRACE(std::to_string(c.payload) + " bytes");
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    std::vector<uint8_t> bytes = {static_cast<uint8_t>(c.payload), 0, 0, 0};
    bytes.resize(4 + c.payload, 0x42);
    std::atomic<bool> done{false};
    std::thread sender([&] {
      for (size_t i = 0; i < bytes.size() && !done; ++i) {
        if (i > 0) platform::ClockAdvance(20000);
        if (send(fds[0], &bytes[i], 1, MSG_NOSIGNAL) != 1) return;
        // Until the receiver has read it, or has given up.
        for (int unread = 1; unread > 0 && !done;)
          if (ioctl(fds[0], SIOCOUTQ, &unread) != 0) return;
      }
    });
    WIRE_RECEIVE how;
    how.stallMs = kWireStallMs;
    how.wholeMs = kWireWholeMs;
    std::vector<uint8_t> got;
    const bool received = WireReceive(fds[1], got, how);
    done = true;
    sender.join();
    close(fds[0]);
    close(fds[1]);
    EXPECT_EQ(received, c.whole);
  }
  platform::ClockSetMode(platform::ClockMode::Real);
}

}  // namespace

namespace {

// The records go through as they came, and a record cut anywhere is refused.
TEST(Wire, RecordsRoundTripAndACutRecordIsRefused) {
  PRINTER_VALUES p;
  p.name = u"Card";
  p.devMode = {1, 2, 3};
  p.status = 7;
  JOB_VALUES j;
  j.id = 42;
  j.document = u"badge";
  j.submitted.wYear = 2026;
  platform::SpoolerDriverSetup d;
  d.name = u"Driver";
  d.dependentFiles = {u"a", u"b"};
  CWireWriter w;
  WirePut(w, p);
  WirePut(w, j);
  WirePut(w, d);
  WirePutList(w, std::vector<FORM_VALUES>{FORM_VALUES{FORM_USER, u"CR80", {85600, 53980}, {0, 0, 85600, 53980}}});
  {
    CWireReader r(w.Data());
    PRINTER_VALUES p2;
    JOB_VALUES j2;
    platform::SpoolerDriverSetup d2;
    std::vector<FORM_VALUES> forms;
    ASSERT_TRUE(WireGet(r, p2) && WireGet(r, j2) && WireGet(r, d2) && WireGetList(r, forms));
    EXPECT_TRUE(r.End());
    EXPECT_EQ(p2.devMode, p.devMode);
    EXPECT_EQ(p2.status, 7u);
    EXPECT_EQ(j2.document, u"badge");
    EXPECT_EQ(j2.submitted.wYear, 2026);
    EXPECT_EQ(d2.dependentFiles, d.dependentFiles);
    ASSERT_EQ(forms.size(), 1u);
    EXPECT_EQ(forms[0].area.bottom, 53980);
  }
  for (size_t cut = 0; cut < w.Data().size(); cut++) {
    CWireReader r(w.Data().data(), cut);
    PRINTER_VALUES p2;
    JOB_VALUES j2;
    platform::SpoolerDriverSetup d2;
    std::vector<FORM_VALUES> forms;
    EXPECT_FALSE(WireGet(r, p2) && WireGet(r, j2) && WireGet(r, d2) && WireGetList(r, forms) && r.End()) << cut;
  }
}

}  // namespace
