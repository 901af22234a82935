// The window manager's records, shared by the user_*.cpp files.
// One lock guards the tables; it is never held while a window procedure,
// a dialog procedure, a timer procedure or a script callback runs.
#pragma once

#include <commctrl.h>
#include <windows.h>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/user_test.h"

namespace platform {

constexpr DWORD kWndSignature = 0x444E5755;  // "UWND"
// The track bar's tick frequency, which Win32 gives no message to read: asked by
// the window pictures, which draw the automatic ticks at that step.
constexpr UINT kTrackGetTicFrequency = WM_USER + 0x3F0;

struct USER_CLASS {
  std::u16string name;
  ATOM atom = 0;
  UINT style = 0;
  WNDPROC proc = nullptr;
  bool ansi = false;
  int clsExtra = 0;
  int wndExtra = 0;
  HINSTANCE instance = nullptr;
  HICON icon = nullptr, iconSm = nullptr;
  HCURSOR cursor = nullptr;
  HBRUSH background = nullptr;
  bool builtIn = false;
  std::vector<BYTE> extra;
  int windows = 0;
};

// Per-control state of the built-in classes.
struct USER_CTL {
  virtual ~USER_CTL() = default;
};

struct USER_WND {
  DWORD size = sizeof(USER_WND);
  DWORD signature = kWndSignature;
  HWND handle = nullptr;
  DWORD thread = 0;
  std::shared_ptr<USER_CLASS> cls;
  WNDPROC proc = nullptr;
  bool ansi = false;  // the procedure takes 8-bit text
  HWND parent = nullptr;  // child windows
  HWND owner = nullptr;   // top-level windows
  std::vector<HWND> children;  // z-order, first on top
  std::u16string text;
  DWORD style = 0, exStyle = 0;
  LONG_PTR id = 0;
  HINSTANCE instance = nullptr;
  LONG_PTR userData = 0;
  std::vector<BYTE> extra;
  RECT rect{};  // in the parent's client coordinates (screen for top-level windows)
  HFONT font = nullptr;
  HICON iconBig = nullptr, iconSmall = nullptr;
  std::map<std::u16string, HANDLE> props;
  bool destroying = false;
  bool created = false;
  int flashes = 0;

  // Dialogs.
  bool dialog = false;
  DLGPROC dlgProc = nullptr;
  LONG_PTR msgResult = 0;
  LONG_PTR dlgUser = 0;
  int defId = 0;
  bool ended = false;
  bool modal = false;
  INT_PTR result = 0;
  int templateId = 0;
  std::u16string templateName;
  HWND focusSaved = nullptr;
  HFONT dlgFont = nullptr;
  bool dlgAnsi = false;  // made by an 8-bit call: the dialog procedure takes 8-bit text

  std::unique_ptr<USER_CTL> ctl;
};

using WND_PTR = std::shared_ptr<USER_WND>;

struct USER_TIMER {
  HWND hwnd = nullptr;
  UINT_PTR id = 0;
  DWORD thread = 0;
  uint64_t interval = 0;
  uint64_t due = 0;
  TIMERPROC proc = nullptr;
};

struct USER_QUEUE {
  std::vector<MSG> posted;
  bool quit = false;
  int quitCode = 0;
};

struct USER_STATE {
  std::recursive_mutex lock;
  std::condition_variable_any posted;  // signalled on every post to any queue
  uint64_t nextHandle = 0x10010;
  std::map<uintptr_t, WND_PTR> windows;
  std::vector<HWND> topLevel;  // z-order, first on top
  std::map<std::u16string, std::shared_ptr<USER_CLASS>> classes;  // upper-cased names
  ATOM nextAtom = 0xC000;
  std::vector<USER_TIMER> timers;
  UINT_PTR nextThreadTimer = 0x7F00;
  std::map<DWORD, USER_QUEUE> queues;
  HWND foreground = nullptr;
  HWND active = nullptr;
  HWND focus = nullptr;
  // Test hooks.
  std::vector<UserAction> script;
  std::vector<UserMessageBoxRecord> messageBoxes;
  std::vector<UserShellAboutRecord> shellAbouts;
  std::vector<UserDialogRecord> dialogs;
  std::vector<std::string> errors;
  uint64_t idleLimit = kUserDefaultIdleLimitMs;
  std::map<std::u16string, UINT> registeredMessages;
  UINT nextRegisteredMessage = 0xC000;
  std::map<std::pair<uintptr_t, std::u16string>, uintptr_t> icons;
  uintptr_t nextIcon = 0x7E0010;
};

USER_STATE &UserState();
std::u16string UserUpper(std::u16string_view s);

// Looks a window up; a stale or forged handle sets ERROR_INVALID_WINDOW_HANDLE.
WND_PTR UserFind(HWND h);
WND_PTR UserFindQuiet(HWND h);
template <typename T>
T *UserCtl(const WND_PTR &w) {
  return w ? dynamic_cast<T *>(w->ctl.get()) : nullptr;
}

// Calls a window's procedure; `ansiCaller` says which form the text parameters are in.
LRESULT UserCallProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam, bool ansiCaller);
LRESULT UserSend(HWND h, UINT msg, WPARAM wParam, LPARAM lParam);
// Calls `proc` converting the text parameters between the caller's and the procedure's form.
LRESULT UserCallConverted(WNDPROC proc, bool procAnsi, HWND h, UINT msg, WPARAM wParam, LPARAM lParam, bool ansiCaller);
// WM_COMMAND from a control to its parent.
void UserNotifyParent(HWND ctl, WORD code);
// WM_NOTIFY from a control to its parent.
LRESULT UserNotifyParentNm(HWND ctl, UINT code, NMHDR *hdr);
std::u16string UserText(HWND h);
void UserSetTextRaw(HWND h, const std::u16string &text);
DWORD UserStyle(HWND h);
int UserCtrlId(HWND h);
std::vector<HWND> UserChildren(HWND h);
bool UserHasFocusableStyle(HWND h);

HWND UserCreateWindow(DWORD exStyle, LPCWSTR className, const std::u16string &title, DWORD style, int x, int y, int cx,
                      int cy, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param,
                      const std::function<void(USER_WND &)> &prepare);
void UserActivate(HWND h);
void UserDestroyAll();
// The control a script action names: a child of `dlg`, else a deeper descendant; a
// shown control before a hidden one with the same id.
HWND UserFindDescendant(HWND dlg, int id);
// A modeless dialog from a template whose style is first changed by clearing
// `styleClear` and setting `styleSet` (property-sheet pages become children of their sheet).
HWND UserCreateDialogRestyled(HINSTANCE inst, const BYTE *data, size_t size, HWND parent, DLGPROC proc, LPARAM param,
                              int templateId, const std::u16string &templateName, bool ansi, DWORD styleClear,
                              DWORD styleSet);
// Windows of the calling thread's modal loops, innermost last.
std::vector<HWND> &UserModalStack();

// Built-in classes, registered on first use.
void UserRegisterBuiltIns();
LRESULT CALLBACK UserButtonProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK UserStaticProc(HWND, UINT, WPARAM, LPARAM);
// A bitmap static of a template gets its bitmap, which it frees when it goes.
void UserStaticTakeBitmap(HWND h, HBITMAP bitmap);
LRESULT CALLBACK UserEditProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK UserComboProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK UserListProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK UserScrollProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK UserDialogClassProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK UserTabProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK UserProgressProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK UserTrackProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK UserUpDownProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK UserListViewProc(HWND, UINT, WPARAM, LPARAM);

// What a user does to a control, as the script's actions do it.
bool UserEditType(HWND edit, const std::u16string &text);
bool UserComboChoose(HWND combo, int index);
bool UserListChoose(HWND list, int index);
bool UserTabChoose(HWND tab, int index);
bool UserListViewChoose(HWND list, int index);
std::vector<std::u16string> UserListViewItems(HWND list);
// Where a list view's rows start and how high each is (an owner-drawn list's
// owner is asked); an owner-drawn list's owner draws the rows above `bottom`.
int UserListViewRowsTop(HWND list);
int UserListViewRowHeight(HWND list);
bool UserListViewOwnerDrawn(HWND list);
void UserListViewDrawRows(HWND list, HDC dc, LONG bottom);
bool UserUpDownSpin(HWND updown, int delta);
bool UserTrackMove(HWND track, int pos);

// The modal loop: runs until `done` says so, the window dies, or the loop is idle.
// Returns false when it ended idle (the script was empty and nothing was left to do).
// While a picture of windows is drawn, what a window's own WM_PAINT draws through
// BeginPaint or GetDC is kept: the pixels of its client area that were drawn
// (top row first, 0x00RRGGBB), with `drawn` marking which. Calls nest.
struct USER_PAINTED {
  LONG cx = 0, cy = 0;
  std::vector<DWORD> px;
  std::vector<bool> drawn;
};
void UserPaintCaptureBegin();
std::map<HWND, USER_PAINTED> UserPaintCaptureEnd();
bool UserModalLoop(HWND dlg, const std::function<bool()> &done);
void UserScriptError(const std::string &what);
// Takes the next script action when it is a message-box answer.
bool UserTakeAnswer(int &answer);

}  // namespace platform
