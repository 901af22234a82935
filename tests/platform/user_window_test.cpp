// Window records, classes, messages, timers and message boxes of the window manager.
#include <gtest/gtest.h>
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/user_test.h"

namespace {

// Tests the window manager's classes and windows, synchronous and posted messages, thread timers,
// scripted message boxes, string resources and paint DCs. The fixture switches the clock to
// virtual mode, so timers fire by advancing time rather than by waiting. It resets the window
// manager on both sides of each test, and TearDown requires that no script error was left behind.
// RecordingProc keeps every message it sees, plus the WM_CREATE data, in the shared g_created.
// AnsiProc checks the text an 8-bit class receives.
class UserWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The caller's clock mode is saved so TearDown can restore it. Virtual time lets the timer
    // test step through 1500 ms at once.
    mode_ = platform::ClockGetMode();
    platform::ClockSetMode(platform::ClockMode::Virtual);
    platform::UserReset();
  }
  void TearDown() override {
    // Any script mistake that a test made and did not reset counts as a failure here.
    EXPECT_TRUE(platform::UserScriptErrors().empty());
    platform::UserReset();
    platform::ClockSetMode(mode_);
  }
  platform::ClockMode mode_{};
};

struct CREATED {
  LPVOID param = nullptr;
  std::u16string name;
  std::vector<UINT> messages;
};
CREATED g_created;

LRESULT CALLBACK RecordingProc(HWND h, UINT msg, WPARAM w, LPARAM l) {
  g_created.messages.push_back(msg);
  if (msg == WM_CREATE) {
    auto *cs = reinterpret_cast<CREATESTRUCTW *>(l);
    g_created.param = cs->lpCreateParams;
    g_created.name = cs->lpszName;
  }
  // WM_APP answers w + l (40 + 2 = 42), showing that SendMessageW returns the procedure's own
  // result.
  if (msg == WM_APP) return static_cast<LRESULT>(w + l);
  return DefWindowProcW(h, msg, w, l);
}

LRESULT CALLBACK AnsiProc(HWND h, UINT msg, WPARAM w, LPARAM l) {
  if (msg == WM_SETTEXT) {
    // The 8-bit procedure sees its text in the ANSI code page.
    EXPECT_STREQ(reinterpret_cast<const char *>(l), "Caf\xE9");
  }
  return DefWindowProcA(h, msg, w, l);
}

TEST_F(UserWindowTest, ClassWindowAndSynchronousSend) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = RecordingProc;
  wc.cbWndExtra = 16;
  wc.lpszClassName = u"CardTestWindow";
  ATOM atom = RegisterClassExW(&wc);
  ASSERT_NE(atom, 0);
  // Registering the same class twice fails and sets ERROR_CLASS_ALREADY_EXISTS.
  EXPECT_EQ(RegisterClassExW(&wc), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_ALREADY_EXISTS));

  int cookie = 0;
  g_created = CREATED{};
  // The class name is given in lower case because lookup ignores case. The last argument reaches
  // WM_CREATE as lpCreateParams.
  HWND h = CreateWindowExW(0, u"cardtestwindow", u"Title", WS_OVERLAPPEDWINDOW, 0, 0, 100, 50, nullptr, nullptr,
                           nullptr, &cookie);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(g_created.param, &cookie);
  EXPECT_EQ(g_created.name, u"Title");
  ASSERT_GE(g_created.messages.size(), 2u);
  EXPECT_EQ(g_created.messages[0], static_cast<UINT>(WM_NCCREATE));
  EXPECT_EQ(g_created.messages[1], static_cast<UINT>(WM_CREATE));
  EXPECT_EQ(SendMessageW(h, WM_APP, 40, 2), 42);
  // Extra window bytes start zeroed, so the previous value returned is 0.
  EXPECT_EQ(SetWindowLongPtrW(h, 8, 77), 0);
  EXPECT_EQ(GetWindowLongPtrW(h, 8), 77);
  EXPECT_EQ(GetWindowLongPtrW(h, 12), 0);  // past the window's extra bytes
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_INDEX));
  WCHAR cls[32];
  // 14 is the length of "CardTestWindow" without its terminator.
  EXPECT_EQ(GetClassNameW(h, cls, 32), 14);
  EXPECT_FALSE(IsWindowVisible(h));
  ShowWindow(h, SW_SHOW);
  EXPECT_TRUE(IsWindowVisible(h));
  EXPECT_EQ(GetForegroundWindow(), h);
  // A class cannot be unregistered while one of its windows exists; after DestroyWindow below it
  // can.
  EXPECT_FALSE(UnregisterClassW(u"CardTestWindow", nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_HAS_WINDOWS));

  HWND child = CreateWindowExW(0, u"Button", u"Go", WS_CHILD | WS_VISIBLE | BS_AUTOCHECKBOX, 0, 0, 10, 10, h,
                               reinterpret_cast<HMENU>(5), nullptr, nullptr);
  ASSERT_NE(child, nullptr);
  EXPECT_EQ(GetDlgItem(h, 5), child);
  EXPECT_EQ(GetParent(child), h);
  // A WS_CHILD window with no parent is refused.
  EXPECT_EQ(CreateWindowExW(0, u"Button", u"", WS_CHILD, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TLW_WITH_WSCHILD));
  EXPECT_EQ(CreateWindowExW(0, u"NoSuchClass", u"", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CANNOT_FIND_WND_CLASS));

  // Cleared so only the destruction's messages remain. The button child answers through its own
  // class procedure, leaving exactly two.
  g_created.messages.clear();
  EXPECT_TRUE(DestroyWindow(h));
  EXPECT_FALSE(IsWindow(child));  // children go with their parent
  ASSERT_EQ(g_created.messages.size(), 2u);
  EXPECT_EQ(g_created.messages[0], static_cast<UINT>(WM_DESTROY));
  EXPECT_EQ(g_created.messages[1], static_cast<UINT>(WM_NCDESTROY));
  EXPECT_TRUE(UnregisterClassW(u"CardTestWindow", nullptr));
}

TEST_F(UserWindowTest, StaleAndForgedHandlesFailWithInvalidWindowHandle) {
  HWND stale = CreateWindowExW(0, u"Static", u"gone", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(stale, nullptr);
  ASSERT_TRUE(DestroyWindow(stale));
  HWND forged = reinterpret_cast<HWND>(static_cast<uintptr_t>(0x4242));
  // Only buf[0] is 'x' and the rest are zero, so the buf[0] check proves the call wrote an empty
  // string.
  WCHAR buf[8] = {u'x'};
  const std::pair<const char *, std::function<bool(HWND)>> calls[] = {
      {"GetWindowTextLengthW", [](HWND h) { return GetWindowTextLengthW(h) == 0; }},
      {"GetWindowTextW", [&](HWND h) { return GetWindowTextW(h, buf, 8) == 0 && buf[0] == 0; }},
      {"SetWindowTextW", [](HWND h) { return !SetWindowTextW(h, u"x"); }},
      {"SendMessageW", [](HWND h) { return SendMessageW(h, WM_APP, 1, 1) == 0; }},
      {"PostMessageW", [](HWND h) { return !PostMessageW(h, WM_APP, 1, 1); }},
      {"DestroyWindow", [](HWND h) { return !DestroyWindow(h); }},
      {"ShowWindow", [](HWND h) { return !ShowWindow(h, SW_SHOW); }},
      {"EnableWindow", [](HWND h) { return !EnableWindow(h, FALSE); }},
      {"GetDlgItem", [](HWND h) { return GetDlgItem(h, 1) == nullptr; }},
      {"SetTimer", [](HWND h) { return SetTimer(h, 1, 100, nullptr) == 0; }},
      {"GetWindowLongPtrW", [](HWND h) { return GetWindowLongPtrW(h, GWL_STYLE) == 0; }},
      {"EndDialog", [](HWND h) { return !EndDialog(h, IDOK); }},
      {"MessageBoxW", [](HWND h) { return MessageBoxW(h, u"t", u"c", MB_OK) == 0; }},
  };
  for (HWND h : {stale, forged}) {
    EXPECT_FALSE(IsWindow(h));
    for (const auto &c : calls) {
      SCOPED_TRACE(c.first);
      // Cleared before each call so that a code left by an earlier call cannot satisfy the check.
      SetLastError(ERROR_SUCCESS);
      EXPECT_TRUE(c.second(h));
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
    }
  }
  // None of the failed MessageBoxW calls recorded a box.
  EXPECT_TRUE(platform::UserMessageBoxes().empty());
}

TEST_F(UserWindowTest, EightBitClassGetsAnsiText) {
  WNDCLASSEXA wc{};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = AnsiProc;
  wc.lpszClassName = "CardAnsiWindow";
  ASSERT_NE(RegisterClassExA(&wc), 0);
  HWND h = CreateWindowExA(0, "CardAnsiWindow", "", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(h, nullptr);
  // The wide text is converted for AnsiProc. Both the wide and the 8-bit reads then give back 4
  // characters.
  EXPECT_TRUE(SetWindowTextW(h, u"Caf\u00E9"));
  WCHAR w[8];
  EXPECT_EQ(GetWindowTextW(h, w, 8), 4);
  EXPECT_EQ(std::u16string(w), u"Caf\u00E9");
  char a[8];
  EXPECT_EQ(GetWindowTextA(h, a, 8), 4);
  EXPECT_STREQ(a, "Caf\xE9");
  EXPECT_TRUE(DestroyWindow(h));
}

TEST_F(UserWindowTest, PostedMessagesQuitAndThreadTimers) {
  MSG m;
  EXPECT_FALSE(PeekMessageW(&m, nullptr, 0, 0, PM_NOREMOVE));  // the thread now has a queue
  ASSERT_TRUE(PostThreadMessageW(GetCurrentThreadId(), WM_APP, 7, 0));
  ASSERT_TRUE(GetMessageW(&m, nullptr, 0, 0));
  EXPECT_EQ(m.message, static_cast<UINT>(WM_APP));
  EXPECT_EQ(m.wParam, 7u);

  static int fired = 0;
  fired = 0;
  // A thread timer with no window; its callback runs from DispatchMessageW.
  UINT_PTR id = SetTimer(nullptr, 0, 500, [](HWND, UINT, UINT_PTR, DWORD) { ++fired; });
  ASSERT_NE(id, 0u);
  uint64_t start = platform::ClockNowMs();
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(GetMessageW(&m, nullptr, 0, 0));
    EXPECT_EQ(m.message, static_cast<UINT>(WM_TIMER));
    DispatchMessageW(&m);
  }
  EXPECT_EQ(fired, 3);
  // Each GetMessageW waiting for the next WM_TIMER moves virtual time to its due moment, so three
  // waits make 3 * 500 ms.
  EXPECT_EQ(platform::ClockNowMs() - start, 1500u);
  EXPECT_TRUE(KillTimer(nullptr, id));
  // The second KillTimer fails because the id is already gone.
  EXPECT_FALSE(KillTimer(nullptr, id));

  PostQuitMessage(3);
  // GetMessageW returns FALSE on WM_QUIT, with the exit code 3 in wParam.
  EXPECT_FALSE(GetMessageW(&m, nullptr, 0, 0));
  EXPECT_EQ(m.message, static_cast<UINT>(WM_QUIT));
  EXPECT_EQ(m.wParam, 3u);
  EXPECT_EQ(PostThreadMessageW(0x7FFFFFF0, WM_APP, 0, 0), FALSE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_THREAD_ID));
}

TEST_F(UserWindowTest, MessageBoxesAreRecordedAndAnsweredByTheScript) {
  struct CASE {
    UINT type;
    int answer;  // 0: none scripted
    int result;
  };
  // With no scripted answer, a box takes its default button: the first one, or the second with
  // MB_DEFBUTTON2.
  const CASE cases[] = {
      {MB_OK | MB_ICONERROR, 0, IDOK},
      {MB_YESNO | MB_ICONQUESTION, 0, IDYES},
      {MB_YESNO | MB_DEFBUTTON2, 0, IDNO},
      {MB_YESNOCANCEL, IDCANCEL, IDCANCEL},
      {MB_RETRYCANCEL, IDRETRY, IDRETRY},
      {MB_OKCANCEL | MB_SYSTEMMODAL, IDOK, IDOK},
  };
  for (const CASE &c : cases) {
    if (c.answer) platform::UserScriptAnswer(c.answer);
    EXPECT_EQ(MessageBoxW(nullptr, u"Ribbon low", u"Card Printer", c.type), c.result);
  }
  auto boxes = platform::UserMessageBoxes();
  ASSERT_EQ(boxes.size(), std::size(cases));
  for (size_t i = 0; i < boxes.size(); ++i) {
    EXPECT_EQ(boxes[i].caption, u"Card Printer");
    EXPECT_EQ(boxes[i].text, u"Ribbon low");
    EXPECT_EQ(boxes[i].type, cases[i].type);
    EXPECT_EQ(boxes[i].result, cases[i].result);
    EXPECT_EQ(boxes[i].scripted, cases[i].answer != 0);
  }

  EXPECT_EQ(MessageBoxA(nullptr, "Caf\xE9", nullptr, MB_OK), IDOK);
  EXPECT_EQ(platform::UserMessageBoxes().back().text, u"Caf\u00E9");
  EXPECT_EQ(platform::UserMessageBoxes().back().caption, u"Error");  // the default caption
  // An invalid type gives 0 and ERROR_INVALID_MSGBOX_STYLE.
  EXPECT_EQ(MessageBoxW(nullptr, u"x", u"y", 0x0F), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_MSGBOX_STYLE));

  // An answer that is not one of the box's buttons is a script mistake.
  platform::UserScriptAnswer(IDYES);
  // The box falls back to its default IDOK, and one script error is recorded.
  EXPECT_EQ(MessageBoxW(nullptr, u"x", u"y", MB_OKCANCEL), IDOK);
  EXPECT_EQ(platform::UserScriptErrors().size(), 1u);
  // Clears the error caused on purpose above, or TearDown would fail.
  platform::UserReset();
}

TEST_F(UserWindowTest, StringTablesOfTheTestModule) {
  HMODULE m = LoadLibraryW(u"cardtestmod.DLL");
  ASSERT_NE(m, nullptr);
  WCHAR w[32];
  EXPECT_EQ(LoadStringW(m, 4000, w, 32), 12);
  EXPECT_EQ(std::u16string(w), u"Card Options");
  const WCHAR *direct = nullptr;
  // A buffer length of 0 makes LoadStringW store a pointer to the string inside the resource. That
  // string is not terminated, so its length is passed to std::u16string.
  EXPECT_EQ(LoadStringW(m, 4001, reinterpret_cast<LPWSTR>(&direct), 0), 8);
  EXPECT_EQ(std::u16string(direct, 8), u"Laminate");
  char a[5];
  // A 5-byte buffer holds 4 characters and the terminator.
  EXPECT_EQ(LoadStringA(m, 4001, a, 5), 4);
  EXPECT_STREQ(a, "Lami");
  // There is no string with id 4002, so the result is 0.
  EXPECT_EQ(LoadStringW(m, 4002, w, 32), 0);
  FreeLibrary(m);
}

}  // namespace

namespace {

TEST_F(UserWindowTest, PaintingGetsAMemoryDcThatIsGivenBack) {
  HWND h = CreateWindowExW(0, u"Static", u"", WS_POPUP, 0, 0, 40, 30, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(h, nullptr);
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(h, &ps);
  ASSERT_NE(dc, nullptr);
  // The first paint covers the whole 40 by 30 client area of the borderless popup.
  EXPECT_EQ(ps.rcPaint.right, 40);
  EXPECT_EQ(ps.rcPaint.bottom, 30);
  EXPECT_TRUE(EndPaint(h, &ps));
  HDC window = GetDC(h);
  ASSERT_NE(window, nullptr);
  // ReleaseDC gives 1 for a DC it takes back and 0 for one already released.
  EXPECT_EQ(ReleaseDC(h, window), 1);
  EXPECT_EQ(ReleaseDC(h, window), 0);  // given back already
  EXPECT_EQ(GetSystemMetrics(SM_CXICON), 32);
  EXPECT_EQ(GetSysColor(COLOR_WINDOW), RGB(255, 255, 255));
  EXPECT_NE(GetSysColorBrush(COLOR_BTNFACE), nullptr);
  // Every call returns the same brush handle.
  EXPECT_EQ(GetSysColorBrush(COLOR_BTNFACE), GetSysColorBrush(COLOR_BTNFACE));
  EXPECT_TRUE(DestroyWindow(h));
  // Once the window is destroyed, no DC is handed out for it.
  EXPECT_EQ(GetDC(h), nullptr);
}

}  // namespace
