// Test hooks of the window manager: a script of what the user does, records of
// what was shown, and read-back of what a window shows.
//
// The script is one process-wide list of actions, consumed in order by whichever
// loop waits for the user: the modal loop of DialogBoxParam (and every modal loop
// built on it), GetMessage, and MessageBox (answers only). An action runs on the
// innermost modal dialog of the calling thread (or its active window when no modal
// dialog runs); `dialog`, when not 0, is the template id the action expects.
//
// Idle rule: a loop that waits with an empty script ends instead of hanging.
//   - A modal dialog with nothing queued and no timer ends with IDCANCEL at once; with
//     timers it keeps delivering them (in Virtual clock mode by advancing the clock)
//     until UserSetIdleLimit's span of platform time has passed since the last action,
//     then ends with IDCANCEL. Either way its UserDialogRecord says endedIdle.
//   - GetMessage under the same rule returns FALSE as if WM_QUIT(0) had come.
//   - On the Real and Scaled clocks a loop with nothing to do waits up to the idle limit
//     for a message posted by another thread; on the Virtual clock it does not wait, so
//     tests whose other threads post to a dialog run on the Scaled clock.
//   - A message box without a scripted answer returns its default button's result
//     (MB_DEFBUTTONn of its button set); its record says scripted == false. A message
//     box returns at once: no timer runs while it is "open".
// A script mistake (a control that is missing, disabled or hidden, an answer where a
// dialog waits, a dialog other than the expected one) is recorded in UserScriptErrors()
// and ends the waiting dialog as idle: tests should check that list is empty.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace platform {

constexpr uint64_t kUserDefaultIdleLimitMs = 60000;

enum class UserActionKind {
  Click,      // BM_CLICK on a button (a static with SS_NOTIFY: STN_CLICKED)
  Type,       // replace an edit's (or an editable combo's) text, key by key
  Choose,     // pick a combo, list, list-view or tab item by index
  ChooseText, // pick a combo, list, list-view or tab item by its text
  Spin,       // press an up-down control `value` steps (negative: down)
  Track,      // drag a track bar to `value`
  Key,        // press a key (VK_RETURN, VK_ESCAPE ...) in the dialog
  Close,      // the window's close box
  Wait,       // let `value` ms of platform time pass, timers firing
  Answer,     // the next message box's answer (IDYES, IDNO, ...)
  Call,       // run `call` inside the loop, with the target window
};

struct UserAction {
  UserActionKind kind = UserActionKind::Wait;
  int control = 0;
  int value = 0;
  std::u16string text;
  int dialog = 0;
  std::function<void(HWND)> call;
};

void UserScript(const UserAction &action);
inline void UserScriptClick(int control, int dialog = 0) { UserScript({UserActionKind::Click, control, 0, {}, dialog, {}}); }
inline void UserScriptType(int control, std::u16string text, int dialog = 0) {
  UserScript({UserActionKind::Type, control, 0, std::move(text), dialog, {}});
}
inline void UserScriptChoose(int control, int index, int dialog = 0) {
  UserScript({UserActionKind::Choose, control, index, {}, dialog, {}});
}
inline void UserScriptChooseText(int control, std::u16string text, int dialog = 0) {
  UserScript({UserActionKind::ChooseText, control, 0, std::move(text), dialog, {}});
}
inline void UserScriptSpin(int control, int steps, int dialog = 0) { UserScript({UserActionKind::Spin, control, steps, {}, dialog, {}}); }
inline void UserScriptTrack(int control, int pos, int dialog = 0) { UserScript({UserActionKind::Track, control, pos, {}, dialog, {}}); }
inline void UserScriptKey(int vk, int dialog = 0) { UserScript({UserActionKind::Key, 0, vk, {}, dialog, {}}); }
inline void UserScriptClose(int dialog = 0) { UserScript({UserActionKind::Close, 0, 0, {}, dialog, {}}); }
inline void UserScriptWait(int ms) { UserScript({UserActionKind::Wait, 0, ms, {}, 0, {}}); }
inline void UserScriptAnswer(int result) { UserScript({UserActionKind::Answer, 0, result, {}, 0, {}}); }
inline void UserScriptCall(std::function<void(HWND)> call, int dialog = 0) {
  UserScript({UserActionKind::Call, 0, 0, {}, dialog, std::move(call)});
}
size_t UserScriptRemaining();
void UserSetIdleLimit(uint64_t ms);

struct UserMessageBoxRecord {
  HWND owner;
  std::u16string caption;
  std::u16string text;
  UINT type;
  int result;
  bool scripted;
};
std::vector<UserMessageBoxRecord> UserMessageBoxes();

// Every system About box shown, with its texts as given.
struct UserShellAboutRecord {
  HWND owner;
  std::u16string app;
  std::u16string other;
};
std::vector<UserShellAboutRecord> UserShellAbouts();

// Every modal dialog run, in the order they ended.
struct UserDialogRecord {
  int templateId;  // 0 when the template was named by text
  std::u16string templateName;
  INT_PTR result;
  bool endedIdle;
};
std::vector<UserDialogRecord> UserDialogs();
std::vector<std::string> UserScriptErrors();

// Read-back. `dialog` is the template id of an open dialog (the newest one when several
// are open); `control` a control id in it. Missing windows read as empty / -1.
HWND UserFindDialog(int dialog);
HWND UserFindControl(int dialog, int control);
std::u16string UserControlText(int dialog, int control);
int UserCheckState(int dialog, int control);
std::vector<std::u16string> UserItems(int dialog, int control);  // combo, list, list-view or tab items
int UserSelection(int dialog, int control);  // combo, list, list view (first selected) or tab
bool UserControlEnabled(int dialog, int control);
bool UserControlVisible(int dialog, int control);

struct UserWindowInfo {
  HWND hwnd;
  HWND parent;
  HWND owner;
  std::u16string className;
  std::u16string text;
  int id;
  DWORD style;
  int templateId;
  int flashes;  // FlashWindow calls that asked for a flash
};
// Open windows in creation order; top-level only unless `children`.
std::vector<UserWindowInfo> UserEnumWindows(bool children = false);
size_t UserWindowCount();

// Destroys every window, timer, queue, registered class and record; empties the script.
void UserReset();

}  // namespace platform
