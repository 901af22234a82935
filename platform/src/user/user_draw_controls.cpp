// The faces of the built-in controls, each read through its own class procedure.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>

#include "gdi/gdi_app_internal.h"
#include "platform/text.h"
#include "user_draw_internal.h"
#include "user_internal.h"

namespace platform::user_draw {

namespace {

// Reads item i's text in two steps: lenMsg gives the length, then textMsg fills a buffer one
// longer to hold the terminator. A negative length or one above 0x10000 returns an empty string
// without asking for the text.
std::u16string ItemText(const SNAP &s, UINT lenMsg, UINT textMsg, LONG i) {
  LRESULT n = Ask(s, lenMsg, static_cast<WPARAM>(i));
  if (n < 0 || n > 0x10000) return {};
  std::u16string t(static_cast<size_t>(n) + 1, u'\0');
  LRESULT got = Ask(s, textMsg, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(t.data()));
  // Cuts the buffer to the count textMsg reports, never past the announced length; a negative
  // reply leaves an empty string.
  t.resize(got < 0 ? 0 : std::min<size_t>(static_cast<size_t>(got), static_cast<size_t>(n)));
  return t;
}

void CheckMark(CANVAS &cv, const RECT &box, COLORREF c) {
  // A 7 by 7 tick: down from the left, then up to the right, 3 pixels thick.
  const LONG x = box.left + 3, y = box.top + 5;
  // Each pass draws both strokes one row lower, so three passes give the thickness. With the box
  // at (0,0), the first pass runs (3,5) to (5,7) and then (5,7) up to (9,3).
  for (LONG i = 0; i < 3; ++i) {
    cv.Line(x, y + i, x + 2, y + 2 + i, c);
    cv.Line(x + 2, y + 2 + i, x + 6, y - 2 + i, c);
  }
}

// Disabled and indeterminate boxes take the button-face fill instead of the window colour. Checked
// draws the tick in text colour, or grey when disabled; indeterminate draws it in shadow colour
// whether disabled or not. Any other value leaves the box empty.
void CheckBox(CANVAS &cv, const RECT &box, UINT check, bool disabled) {
  cv.Fill(box, Sys(disabled || check == BST_INDETERMINATE ? COLOR_BTNFACE : COLOR_WINDOW));
  cv.Sunken(box);
  if (check == BST_CHECKED) CheckMark(cv, box, Sys(disabled ? COLOR_GRAYTEXT : COLOR_WINDOWTEXT));
  if (check == BST_INDETERMINATE) CheckMark(cv, box, Sys(COLOR_BTNSHADOW));
}

// Paints a kBox square pixel by pixel from each pixel's distance d to the centre c. Going inward,
// the bands are the outer bevel, the inner bevel, and then either the dot (d < 2.6, when checked)
// or the well colour. Pixels beyond c + 0.4 are skipped, so the corners keep what was drawn under
// them.
void RadioBox(CANVAS &cv, const RECT &box, bool checked, bool disabled) {
  const double c = (kBox - 1) / 2.0;
  for (LONG y = 0; y < kBox; ++y)
    for (LONG x = 0; x < kBox; ++x) {
      const double dx = x - c, dy = y - c, d = std::sqrt(dx * dx + dy * dy);
      if (d > c + 0.4) continue;
      COLORREF col;
      // dx + dy < 0 splits the circle along the anti-diagonal. The upper-left half takes the dark
      // colours and the lower-right half the light ones, which makes the ring look sunken.
      const bool upperLeft = dx + dy < 0;
      if (d > c - 0.6)
        col = Sys(upperLeft ? COLOR_BTNSHADOW : COLOR_BTNHIGHLIGHT);
      else if (d > c - 1.6)
        col = Sys(upperLeft ? COLOR_3DDKSHADOW : COLOR_3DLIGHT);
      else if (checked && d < 2.6)
        col = Sys(disabled ? COLOR_GRAYTEXT : COLOR_WINDOWTEXT);
      else
        col = Sys(disabled ? COLOR_BTNFACE : COLOR_WINDOW);
      cv.Put(box.left + x, box.top + y, col);
    }
}

// Works on a copy of p.in. A default button first gets a one-pixel frame, and its bevel moves one
// pixel in. A pushed face shows a flat shadow frame in place of the raised bevel.
void PushFace(PAINT &p, bool isDefault, bool pushed) {
  RECT r = p.in;
  p.cv.Fill(r, Sys(COLOR_BTNFACE));
  if (isDefault) {
    p.cv.Frame(r, Sys(COLOR_WINDOWFRAME));
    r = Inset(r, 1);
  }
  if (pushed)
    p.cv.Frame(r, Sys(COLOR_BTNSHADOW));
  else
    p.cv.Raised(r);
}

// BS_CENTER is used as the mask because it holds both the BS_LEFT and BS_RIGHT bits. With neither
// bit set, the caller's default alignment applies.
unsigned ButtonAlign(DWORD style, unsigned dflt) {
  switch (style & BS_CENTER) {
    case BS_LEFT: return TF_LEFT;
    case BS_RIGHT: return TF_RIGHT;
    case BS_CENTER: return TF_CENTER;
    default: return dflt;
  }
}

// The face is chosen by BS_TYPEMASK: group box, the six check and radio types, owner-drawn, and
// every other type drawn as a push button. The check state keeps only its low two bits, and the
// pushed look comes from BST_PUSHED in BM_GETSTATE.
void PaintButton(PAINT &p) {
  const DWORD style = p.s.style, type = style & BS_TYPEMASK;
  const bool disabled = p.s.Disabled();
  const UINT check = static_cast<UINT>(Ask(p.s, BM_GETCHECK)) & 3;
  const bool pushed = (Ask(p.s, BM_GETSTATE) & BST_PUSHED) != 0;
  const unsigned wrap = (style & BS_MULTILINE) ? TF_WRAP : 0;
  switch (type) {
    case BS_GROUPBOX: {
      const LONG lh = p.face.Metrics().height;
      // The frame starts half a text line down, so the etched line runs through the middle of the
      // label.
      RECT frame{p.in.left, p.in.top + lh / 2, p.in.right, p.in.bottom};
      p.cv.Etched(frame);
      std::u16string t = NoPrefix(p.s.text);
      if (t.empty()) return;
      // The label is capped at the box width minus 16, leaving room for the 8-pixel margin on each
      // side.
      const LONG w = std::min(TextWidth(p.face, t), Width(p.in) - 16);
      const unsigned a = ButtonAlign(style, TF_LEFT);
      LONG x = p.in.left + 8;
      if (a == TF_CENTER) x = p.in.left + (Width(p.in) - w) / 2;
      if (a == TF_RIGHT) x = p.in.right - 8 - w;
      // The face fill reaches 2 pixels past the text on each side to cut the etched line behind
      // the label. It has to come before TextBox draws the text over it.
      RECT label{x - 2, p.in.top, x + w + 2, p.in.top + lh};
      p.cv.Fill(label, Sys(COLOR_BTNFACE));
      TextBox(p.cv, p.face, RECT{x, p.in.top, x + w, p.in.top + lh}, t, TF_LEFT, p.Text(), disabled);
      return;
    }
    case BS_CHECKBOX:
    case BS_AUTOCHECKBOX:
    case BS_3STATE:
    case BS_AUTO3STATE:
    case BS_RADIOBUTTON:
    case BS_AUTORADIOBUTTON: {
      const bool radio = type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON;
      // A push-like check or radio looks pushed while held or in any non-unchecked state. Its
      // content then shifts one pixel down and right, as a pushed button's does.
      if (style & BS_PUSHLIKE) {
        PushFace(p, false, pushed || check != BST_UNCHECKED);
        const LONG d = (pushed || check != BST_UNCHECKED) ? 1 : 0;
        TextBox(p.cv, p.face, RECT{p.in.left + 3 + d, p.in.top + 3 + d, p.in.right - 3 + d, p.in.bottom - 3 + d},
                p.s.text, ButtonAlign(style, TF_CENTER) | TF_VCENTER | TF_PREFIX | wrap, p.Text(), disabled);
        return;
      }
      p.cv.Fill(p.in, Sys(COLOR_BTNFACE));
      // BS_LEFTTEXT puts the box on the right and the text to its left.
      const bool right = (style & BS_LEFTTEXT) != 0;
      LONG top = p.in.top + (Height(p.in) - kBox) / 2;
      // BS_TOP and BS_BOTTOM are compared after masking with BS_VCENTER, since BS_VCENTER is both
      // bits together. Any other value keeps the box centred.
      if ((style & BS_VCENTER) == BS_TOP) top = p.in.top;
      if ((style & BS_VCENTER) == BS_BOTTOM) top = p.in.bottom - kBox;
      RECT box = right ? RECT{p.in.right - kBox, top, p.in.right, top + kBox}
                       : RECT{p.in.left, top, p.in.left + kBox, top + kBox};
      // A radio passes only whether it is BST_CHECKED, so an indeterminate radio is drawn
      // unchecked.
      if (radio)
        RadioBox(p.cv, box, check == BST_CHECKED, disabled);
      else
        CheckBox(p.cv, box, check, disabled);
      // The text starts 4 pixels from the box on whichever side the box is not.
      RECT text = right ? RECT{p.in.left, p.in.top, box.left - 4, p.in.bottom}
                        : RECT{box.right + 4, p.in.top, p.in.right, p.in.bottom};
      TextBox(p.cv, p.face, text, p.s.text, ButtonAlign(style, TF_LEFT) | TF_VCENTER | TF_PREFIX | wrap, p.Text(),
              disabled);
      return;
    }
    // An owner-drawn button gets only its face colour here.
    case BS_OWNERDRAW: p.cv.Fill(p.in, Sys(COLOR_BTNFACE)); return;
    default: {
      // BS_PUSHBUTTON, BS_DEFPUSHBUTTON and any unlisted type come here; only BS_DEFPUSHBUTTON
      // gets the default ring.
      PushFace(p, type == BS_DEFPUSHBUTTON, pushed);
      const LONG d = pushed ? 1 : 0;
      // The content sits 3 pixels inside the bevel and moves with d when pushed.
      RECT face{p.in.left + 3 + d, p.in.top + 3 + d, p.in.right - 3 + d, p.in.bottom - 3 + d};
      if (style & (BS_ICON | BS_BITMAP)) {
        // The image square is the smallest of kIcon and the face's width and height, centred in
        // the face.
        const LONG side = std::min<LONG>({kIcon, Width(face), Height(face)});
        const LONG x = face.left + (Width(face) - side) / 2, y = face.top + (Height(face) - side) / 2;
        const RECT at{x, y, x + side, y + side};
        // BS_BITMAP draws the placeholder tile rather than the button's bitmap.
        if (style & BS_ICON) IconPicture(p.cv, reinterpret_cast<HICON>(Ask(p.s, BM_GETIMAGE, IMAGE_ICON)), at);
        else Placeholder(p.cv, at);
        return;
      }
      TextBox(p.cv, p.face, face, p.s.text, ButtonAlign(style, TF_CENTER) | TF_VCENTER | TF_PREFIX | wrap, p.Text(),
              disabled);
      return;
    }
  }
}

// A bitmap static's picture: stretched over the control (SS_REALSIZECONTROL),
// centred with the rest in the colour of its top-left pixel (SS_CENTERIMAGE), or
// at the top left of a control the size of the bitmap.
void BitmapPicture(CANVAS &cv, HBITMAP bitmap, const RECT &r, DWORD style) {
  BITMAP bm{};
  // Falls back to the placeholder for a null handle, for a GetObjectW that does not fill a whole
  // BITMAP, or for a side that is non-positive or above kMaxSide.
  if (!bitmap || GetObjectW(bitmap, sizeof bm, &bm) != static_cast<int>(sizeof bm) || bm.bmWidth <= 0 ||
      bm.bmHeight <= 0 || bm.bmWidth > kMaxSide || bm.bmHeight > kMaxSide)
    return Placeholder(cv, r);
  // Pixels are read through a memory DC with the bitmap selected into it. If the DC cannot be made
  // or the bitmap cannot be selected, the DC is freed and the placeholder is drawn.
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = dc ? SelectObject(dc, bitmap) : nullptr;
  if (!old) {
    if (dc) DeleteDC(dc);
    return Placeholder(cv, r);
  }
  const bool stretch = (style & SS_REALSIZECONTROL) != 0;
  // When stretching, the drawn size is the control's size; otherwise it is the bitmap's own size.
  const LONG cx = stretch ? Width(r) : bm.bmWidth, cy = stretch ? Height(r) : bm.bmHeight;
  LONG x0 = r.left, y0 = r.top;
  if (!stretch && (style & SS_CENTERIMAGE)) {
    // The whole control is first filled with the bitmap's top-left pixel, so the margins around
    // the centred picture match it.
    cv.Fill(r, GetPixel(dc, 0, 0));
    x0 = r.left + (Width(r) - cx) / 2;
    y0 = r.top + (Height(r) - cy) / 2;
  }
  for (LONG y = 0; y < cy; ++y)
    for (LONG x = 0; x < cx; ++x) {
      // Nearest-pixel sampling: a 10-pixel-wide bitmap over 40 pixels maps x = 0..3 to sx = 0 and
      // x = 39 to sx = 9.
      const LONG sx = stretch ? x * bm.bmWidth / cx : x, sy = stretch ? y * bm.bmHeight / cy : y;
      cv.Put(x0 + x, y0 + y, GetPixel(dc, sx, sy));
    }
  // The previous object is selected back before DeleteDC, so the bitmap is not left selected in a
  // deleted DC.
  SelectObject(dc, old);
  DeleteDC(dc);
}

void PaintStatic(PAINT &p) {
  const DWORD style = p.s.style, type = style & SS_TYPEMASK;
  RECT r = p.in;
  // SS_SUNKEN adds a one-pixel bevel, and whatever the type draws goes inside it.
  if (style & SS_SUNKEN) {
    p.cv.Bevel(r, Sys(COLOR_BTNSHADOW), Sys(COLOR_BTNHIGHLIGHT));
    r = Inset(r, 1);
  }
  switch (type) {
    case SS_LEFT:
    case SS_CENTER:
    case SS_RIGHT:
    case SS_SIMPLE:
    case SS_LEFTNOWORDWRAP: {
      p.cv.Fill(r, Sys(COLOR_BTNFACE));
      unsigned f = type == SS_CENTER ? TF_CENTER : type == SS_RIGHT ? TF_RIGHT : TF_LEFT;
      // SS_SIMPLE and SS_LEFTNOWORDWRAP stay on one line; the other text types wrap.
      if (type != SS_SIMPLE && type != SS_LEFTNOWORDWRAP) f |= TF_WRAP;
      // SS_CENTERIMAGE on text turns wrapping off and centres the lines vertically.
      if (style & SS_CENTERIMAGE) f = (f & ~TF_WRAP) | TF_VCENTER;
      if (!(style & SS_NOPREFIX)) f |= TF_PREFIX;
      TextBox(p.cv, p.face, r, p.s.text, f, p.Text(), p.s.Disabled());
      return;
    }
    case SS_ICON: {
      // Negative sizes count as 0, so a collapsed rectangle gives a zero-sized icon square.
      const LONG side = std::min<LONG>({kIcon, std::max<LONG>(Width(r), 0), std::max<LONG>(Height(r), 0)});
      LONG x = r.left, y = r.top;
      // Without SS_CENTERIMAGE the icon sits at the top left.
      if (style & SS_CENTERIMAGE) x = r.left + (Width(r) - side) / 2, y = r.top + (Height(r) - side) / 2;
      IconPicture(p.cv, reinterpret_cast<HICON>(Ask(p.s, STM_GETICON)), RECT{x, y, x + side, y + side});
      return;
    }
    case SS_BITMAP: BitmapPicture(p.cv, reinterpret_cast<HBITMAP>(Ask(p.s, STM_GETIMAGE, IMAGE_BITMAP)), r, style); return;
    case SS_ENHMETAFILE: Placeholder(p.cv, r); return;
    case SS_BLACKRECT: p.cv.Fill(r, Sys(COLOR_3DDKSHADOW)); return;
    case SS_GRAYRECT: p.cv.Fill(r, Sys(COLOR_BTNSHADOW)); return;
    case SS_WHITERECT: p.cv.Fill(r, Sys(COLOR_BTNHIGHLIGHT)); return;
    case SS_BLACKFRAME: p.cv.Frame(r, Sys(COLOR_3DDKSHADOW)); return;
    case SS_GRAYFRAME: p.cv.Frame(r, Sys(COLOR_BTNSHADOW)); return;
    case SS_WHITEFRAME: p.cv.Frame(r, Sys(COLOR_BTNHIGHLIGHT)); return;
    // Each etched line is a shadow line followed by a highlight line one pixel further down or
    // right.
    case SS_ETCHEDHORZ:
      p.cv.HLine(r.left, r.right, r.top, Sys(COLOR_BTNSHADOW));
      p.cv.HLine(r.left, r.right, r.top + 1, Sys(COLOR_BTNHIGHLIGHT));
      return;
    case SS_ETCHEDVERT:
      p.cv.VLine(r.left, r.top, r.bottom, Sys(COLOR_BTNSHADOW));
      p.cv.VLine(r.left + 1, r.top, r.bottom, Sys(COLOR_BTNHIGHLIGHT));
      return;
    case SS_ETCHEDFRAME: p.cv.Etched(r); return;
    default: return;  // owner-drawn and user items draw themselves
  }
}

// The text an edit field shows: password characters in place of a password.
std::u16string Shown(const SNAP &s, const std::u16string &text) {
  // Only ES_PASSWORD edits are masked.
  if (!(s.style & ES_PASSWORD)) return text;
  WCHAR c = static_cast<WCHAR>(Ask(s, EM_GETPASSWORDCHAR));
  // A zero password character shows the text as it is; otherwise one mask character stands for
  // each UTF-16 unit.
  return c ? std::u16string(text.size(), c) : text;
}

void PaintEdit(PAINT &p) {
  const DWORD style = p.s.style;
  const bool readOnly = (style & ES_READONLY) != 0;
  // Read-only and disabled edits use the button face rather than the window colour.
  p.cv.Fill(p.in, Sys(readOnly || p.s.Disabled() ? COLOR_BTNFACE : COLOR_WINDOW));
  RECT r = p.in;
  if (style & WS_VSCROLL) {
    // With first 0, page 1 and total 1, page >= total, so ScrollBar draws only the track and
    // arrows, with no thumb. The text area then loses the bar's width.
    ScrollBar(p.cv, RECT{r.right - GetSystemMetrics(SM_CXVSCROLL), r.top, r.right, r.bottom}, true, 0, 1, 1,
              p.s.Disabled());
    r.right -= GetSystemMetrics(SM_CXVSCROLL);
  }
  // The text gets a 2-pixel margin at each side and 1 pixel at the top.
  r = RECT{r.left + 2, r.top + 1, r.right - 2, r.bottom};
  unsigned f = (style & ES_RIGHT) ? TF_RIGHT : (style & ES_CENTER) ? TF_CENTER : TF_LEFT;
  // Only multi-line edits without horizontal scrolling wrap their text.
  if ((style & ES_MULTILINE) && !(style & (ES_AUTOHSCROLL | WS_HSCROLL))) f |= TF_WRAP;
  std::u16string t = Shown(p.s, p.s.text);
  // A single-line edit drops CR and LF, so Lines never splits its text.
  if (!(style & ES_MULTILINE))
    t.erase(std::remove_if(t.begin(), t.end(), [](char16_t c) { return c == u'\r' || c == u'\n'; }), t.end());
  TextBox(p.cv, p.face, r, t, f, p.Text());
}

// Draws rows from index top (a negative top counts as 0) down the area, rowH apart, until the
// items or the area run out. The clip scope keeps a partly visible last row inside area, and the
// selected callback decides each row's highlight.
void ListRows(PAINT &p, const RECT &area, UINT countMsg, UINT lenMsg, UINT textMsg, LONG top, LONG rowH,
              const std::function<bool(LONG)> &selected) {
  const LRESULT n = Ask(p.s, countMsg);
  CClipScope scope(p.cv, area);
  // A negative item count draws no rows.
  for (LONG i = std::max<LONG>(top, 0), y = area.top; i < n && y < area.bottom; ++i, y += rowH) {
    RECT row{area.left, y, area.right, y + rowH};
    const bool sel = selected(i);
    if (sel) p.cv.Fill(row, Sys(COLOR_HIGHLIGHT));
    TextBox(p.cv, p.face, RECT{row.left + 2, row.top, row.right - 2, row.bottom}, ItemText(p.s, lenMsg, textMsg, i),
            TF_LEFT | TF_VCENTER, sel ? Sys(COLOR_HIGHLIGHTTEXT) : p.Text());
  }
}

void PaintList(PAINT &p) {
  p.cv.Fill(p.in, Sys(COLOR_WINDOW));
  // The row height is at least 1, so the page division below never divides by zero.
  const LONG rowH = std::max<LONG>(1, static_cast<LONG>(Ask(p.s, LB_GETITEMHEIGHT)));
  const LONG n = static_cast<LONG>(Ask(p.s, LB_GETCOUNT));
  const LONG top = static_cast<LONG>(Ask(p.s, LB_GETTOPINDEX));
  RECT area = p.in;
  const LONG page = Height(area) / rowH;
  // The bar shows when more items exist than whole rows fit, or always under LBS_DISABLENOSCROLL,
  // drawn disabled when everything fits. For example, a 100-pixel area with 16-pixel rows gives
  // page 6, so 10 items get a working bar.
  if ((p.s.style & WS_VSCROLL) && (n > page || (p.s.style & LBS_DISABLENOSCROLL))) {
    const LONG sb = GetSystemMetrics(SM_CXVSCROLL);
    ScrollBar(p.cv, RECT{area.right - sb, area.top, area.right, area.bottom}, true, top, page, n,
              p.s.Disabled() || n <= page);
    area.right -= sb;
  }
  const SNAP &s = p.s;
  ListRows(p, area, LB_GETCOUNT, LB_GETTEXTLEN, LB_GETTEXT, top, rowH,
           [&](LONG i) { return Ask(s, LB_GETSEL, static_cast<WPARAM>(i)) > 0; });
}

void PaintCombo(PAINT &p) {
  // The low two style bits select simple, drop-down or drop-down-list.
  const DWORD kind = p.s.style & 3;
  const bool disabled = p.s.Disabled();
  const bool owner = OwnerDrawn(p.s);
  // An owner-drawn field is as tall as its owner measured it, with its border.
  const LONG fieldH = std::min(Height(p.in), owner ? static_cast<LONG>(Ask(p.s, CB_GETITEMHEIGHT, static_cast<WPARAM>(-1))) + 6
                                                   : p.face.Metrics().height + 9);
  // For a plain combo the field is the font height plus 9 (13 becomes 22), never taller than the
  // control.
  RECT field{p.in.left, p.in.top, p.in.right, p.in.top + fieldH};
  const LONG cur = static_cast<LONG>(Ask(p.s, CB_GETCURSEL));
  // A drop-down list shows the selected item's text, or nothing when none is selected; the other
  // kinds show the window text.
  std::u16string t = kind == CBS_DROPDOWNLIST
                         ? (cur >= 0 ? ItemText(p.s, CB_GETLBTEXTLEN, CB_GETLBTEXT, cur) : std::u16string())
                         : p.s.text;
  p.cv.Fill(field, Sys(disabled ? COLOR_BTNFACE : COLOR_WINDOW));
  p.cv.Sunken(field);
  RECT inner = Inset(field, 2);
  const LONG rowH = std::max<LONG>(1, static_cast<LONG>(Ask(p.s, CB_GETITEMHEIGHT)));
  // A simple combo always shows its list under the field, with the current selection highlighted
  // and rows drawn from item 0.
  if (kind == CBS_SIMPLE) {
    TextBox(p.cv, p.face, RECT{inner.left + 2, inner.top, inner.right - 2, inner.bottom}, t, TF_LEFT | TF_VCENTER,
            p.Text());
    RECT list{p.in.left, field.bottom, p.in.right, p.in.bottom};
    p.cv.Fill(list, Sys(COLOR_WINDOW));
    p.cv.Sunken(list);
    ListRows(p, Inset(list, 2), CB_GETCOUNT, CB_GETLBTEXTLEN, CB_GETLBTEXT, 0, rowH, [&](LONG i) { return i == cur; });
    return;
  }
  // The drop button is as wide as a vertical scroll bar, but no wider than the field's inside.
  const LONG btn = std::min(GetSystemMetrics(SM_CXVSCROLL), Width(inner));
  ArrowButton(p.cv, RECT{inner.right - btn, inner.top, inner.right, inner.bottom}, ARROW_DOWN, disabled);
  RECT text{inner.left + 2, inner.top, inner.right - btn - 2, inner.bottom};
  // The owner draws the current item in the field with ODS_COMBOBOXEDIT, flagged selected and
  // focused only while the combo has keyboard focus.
  if (owner) {
    const bool focus = GetFocus() == p.s.h;
    OwnerDrawComboItem(p, RECT{inner.left, inner.top, inner.right - btn, inner.bottom}, cur,
                       ODS_COMBOBOXEDIT | (focus ? ODS_SELECTED | ODS_FOCUS : 0));
  } else {
    TextBox(p.cv, p.face, text, t, TF_LEFT | TF_VCENTER, p.Text());
  }
  // The open list is painted in the control's own rectangle below the field, highlighting the
  // current item.
  if (Ask(p.s, CB_GETDROPPEDSTATE)) {
    RECT list{p.in.left, field.bottom, p.in.right, p.in.bottom};
    p.cv.Fill(list, Sys(COLOR_WINDOW));
    p.cv.Frame(list, Sys(COLOR_WINDOWFRAME));
    if (!owner) {
      ListRows(p, Inset(list, 1), CB_GETCOUNT, CB_GETLBTEXTLEN, CB_GETLBTEXT, 0, rowH,
               [&](LONG i) { return i == cur; });
      return;
    }
    RECT rows = Inset(list, 1);
    const LONG n = static_cast<LONG>(Ask(p.s, CB_GETCOUNT));
    // Owner-drawn rows are cut off at the list's bottom, so the last row may be shorter than rowH.
    for (LONG i = 0, y = rows.top; i < n && y < rows.bottom; ++i, y += rowH)
      OwnerDrawComboItem(p, RECT{rows.left, y, rows.right, std::min(y + rowH, rows.bottom)}, i,
                         i == cur ? ODS_SELECTED : 0);
  }
}

// The list view's rows and header follow its own item rectangles: a 20-pixel
// header and 17-pixel rows.
void PaintListView(PAINT &p) {
  constexpr LONG kHeader = 20;
  // The header height is fixed; the row height comes from the list view itself.
  const LONG kRow = UserListViewRowHeight(p.s.h);
  p.cv.Fill(p.in, Sys(COLOR_WINDOW));
  const DWORD ex = static_cast<DWORD>(Ask(p.s, LVM_GETEXTENDEDLISTVIEWSTYLE));
  const bool report = (p.s.style & LVS_TYPEMASK) == LVS_REPORT;
  // One column: its width, format bits, subitem index and header text.
  struct COL {
    LONG cx;
    int fmt, sub;
    std::u16string text;
  };
  std::vector<COL> cols;
  // Asks for at most 64 columns and stops at the first refusal. Widths are clamped to 0..kMaxSide,
  // and text is read into a 260-character buffer.
  for (int i = 0; i < 64; ++i) {
    WCHAR buf[260] = {};
    LVCOLUMNW c{};
    c.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT | LVCF_SUBITEM;
    c.pszText = buf;
    c.cchTextMax = 260;
    if (!Ask(p.s, LVM_GETCOLUMNW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&c))) break;
    cols.push_back(
        COL{std::clamp<LONG>(c.cx, 0, kMaxSide), c.fmt, c.iSubItem, std::u16string(buf, WStrLenBounded(buf, 260))});
  }
  // Non-report views, or report views without columns, use a single full-width, left-aligned
  // column with no header text.
  if (!report || cols.empty()) cols = {COL{Width(p.in), LVCFMT_LEFT, 0, {}}};
  CClipScope scope(p.cv, p.in);
  LONG top = p.in.top;
  if (report && !(p.s.style & LVS_NOCOLUMNHEADER)) {
    LONG x = p.in.left;
    for (const COL &c : cols) {
      RECT cell{x, top, x + c.cx, top + kHeader};
      p.cv.Fill(cell, Sys(COLOR_BTNFACE));
      p.cv.Raised(cell);
      TextBox(p.cv, p.face, RECT{cell.left + 6, cell.top, cell.right - 6, cell.bottom}, c.text,
              ((c.fmt & 3) == LVCFMT_RIGHT    ? TF_RIGHT
               : (c.fmt & 3) == LVCFMT_CENTER ? TF_CENTER
                                              : TF_LEFT) |
                  TF_VCENTER,
              Sys(COLOR_BTNTEXT));
      x += c.cx;
    }
    // Header space to the right of the last column is filled with a blank raised cell.
    if (x < p.in.right) {
      RECT rest{x, top, p.in.right, top + kHeader};
      p.cv.Fill(rest, Sys(COLOR_BTNFACE));
      p.cv.Raised(rest);
    }
    top += kHeader;
  }
  // Owner-drawn list views keep the header drawn above; their rows come from the list view's own
  // row drawing.
  if (UserListViewOwnerDrawn(p.s.h))
    return PaintOwnerDrawn(p, [&](HDC dc, const RECT &client) { UserListViewDrawRows(p.s.h, dc, client.bottom); });
  const LONG n = static_cast<LONG>(Ask(p.s, LVM_GETITEMCOUNT));
  // Rows are drawn from item 0, each kRow tall, until the items or the control's height run out.
  for (LONG i = 0, y = top; i < n && y < p.in.bottom; ++i, y += kRow) {
    const UINT state =
        static_cast<UINT>(Ask(p.s, LVM_GETITEMSTATE, static_cast<WPARAM>(i), LVIS_SELECTED | LVIS_STATEIMAGEMASK));
    const bool sel = (state & LVIS_SELECTED) != 0;
    LONG x = p.in.left;
    for (size_t k = 0; k < cols.size(); ++k) {
      const COL &c = cols[k];
      RECT cell{x, y, x + c.cx, y + kRow};
      x += c.cx;
      WCHAR buf[260] = {};
      LVITEMW it{};
      it.iSubItem = c.sub;
      it.pszText = buf;
      it.cchTextMax = 260;
      Ask(p.s, LVM_GETITEMTEXTW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&it));
      std::u16string t(buf, WStrLenBounded(buf, 260));
      // The first column is indented 2 pixels and the others 6.
      LONG left = cell.left + (k == 0 ? 2 : 6);
      // A check box is drawn only in the first column. State image index 2, kept in bits 12 and up
      // of the state, shows as checked; anything else shows unchecked.
      if (k == 0 && (ex & LVS_EX_CHECKBOXES)) {
        RECT box{left, y + (kRow - kBox) / 2, left + kBox, y + (kRow - kBox) / 2 + kBox};
        CheckBox(p.cv, box, ((state & LVIS_STATEIMAGEMASK) >> 12) == 2 ? BST_CHECKED : BST_UNCHECKED, p.s.Disabled());
        left = box.right + 3;
      }
      // The first column highlights only behind its text plus 2 pixels on each side, capped at the
      // cell. With LVS_EX_FULLROWSELECT, every cell highlights fully.
      const bool hot = sel && (k == 0 || (ex & LVS_EX_FULLROWSELECT));
      if (hot)
        p.cv.Fill(RECT{left - 2, cell.top,
                       k == 0 && !(ex & LVS_EX_FULLROWSELECT) ? std::min(cell.right, left + TextWidth(p.face, t) + 2)
                                                              : cell.right,
                       cell.bottom},
                  Sys(COLOR_HIGHLIGHT));
      TextBox(p.cv, p.face, RECT{left, cell.top, cell.right - 2, cell.bottom}, t,
              ((c.fmt & 3) == LVCFMT_RIGHT && k ? TF_RIGHT : TF_LEFT) | TF_VCENTER,
              hot ? Sys(COLOR_HIGHLIGHTTEXT) : p.Text());
      // Grid lines run along each cell's bottom and right edges.
      if (ex & LVS_EX_GRIDLINES) {
        p.cv.HLine(cell.left, cell.right, cell.bottom - 1, Sys(COLOR_3DLIGHT));
        p.cv.VLine(cell.right - 1, cell.top, cell.bottom, Sys(COLOR_3DLIGHT));
      }
    }
  }
}

// Tabs sit where the control's own item rectangles say; the chosen tab stands
// 2 pixels higher and wider and opens into the page below it.
void PaintTab(PAINT &p) {
  p.cv.Fill(p.in, Sys(COLOR_BTNFACE));
  const LONG n = static_cast<LONG>(Ask(p.s, TCM_GETITEMCOUNT));
  const LONG cur = static_cast<LONG>(Ask(p.s, TCM_GETCURSEL));
  LONG tabH = 0;
  std::vector<RECT> rects;
  // Reads up to 256 tab rectangles, moves them from client to p.in coordinates, and tracks the
  // lowest bottom as the tab row's height.
  for (LONG i = 0; i < n && i < 256; ++i) {
    RECT ir{};
    if (!Ask(p.s, TCM_GETITEMRECT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&ir))) break;
    rects.push_back(RECT{p.in.left + ir.left, p.in.top + ir.top, p.in.left + ir.right, p.in.top + ir.bottom});
    tabH = std::max(tabH, ir.bottom);
  }
  RECT page{p.in.left, p.in.top + tabH, p.in.right, p.in.bottom};
  // The page under the tabs gets a two-level raised bevel.
  p.cv.Bevel(page, Sys(COLOR_BTNHIGHLIGHT), Sys(COLOR_3DDKSHADOW));
  p.cv.Bevel(Inset(page, 1), Sys(COLOR_3DLIGHT), Sys(COLOR_BTNSHADOW));
  auto tab = [&](LONG i, bool chosen) {
    // The chosen tab grows 2 pixels on each side and 1 pixel down over the page's top edge; other
    // tabs start 2 pixels lower. Single pixels at the top corners round the tab off.
    RECT t = rects[static_cast<size_t>(i)];
    if (chosen)
      t = RECT{t.left - 2, t.top, t.right + 2, t.bottom + 1};
    else
      t.top += 2;
    p.cv.Fill(t, Sys(COLOR_BTNFACE));
    p.cv.HLine(t.left + 2, t.right - 2, t.top, Sys(COLOR_BTNHIGHLIGHT));
    p.cv.Put(t.left + 1, t.top + 1, Sys(COLOR_BTNHIGHLIGHT));
    p.cv.VLine(t.left, t.top + 2, t.bottom, Sys(COLOR_BTNHIGHLIGHT));
    p.cv.Put(t.right - 2, t.top + 1, Sys(COLOR_3DDKSHADOW));
    p.cv.VLine(t.right - 1, t.top + 2, t.bottom, Sys(COLOR_3DDKSHADOW));
    p.cv.VLine(t.right - 2, t.top + 2, t.bottom, Sys(COLOR_BTNSHADOW));
    WCHAR buf[260] = {};
    TCITEMW it{};
    it.mask = TCIF_TEXT;
    it.pszText = buf;
    it.cchTextMax = 260;
    Ask(p.s, TCM_GETITEMW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&it));
    TextBox(p.cv, p.face, RECT{t.left + 3, t.top + 1, t.right - 3, t.bottom - 1},
            std::u16string(buf, WStrLenBounded(buf, 260)), TF_CENTER | TF_VCENTER | TF_PREFIX, p.Text(),
            p.s.Disabled());
  };
  // Unchosen tabs are drawn first and the chosen one last, so it overlaps its neighbours.
  for (LONG i = 0; i < static_cast<LONG>(rects.size()); ++i)
    if (i != cur) tab(i, false);
  // A current index of -1 or one past the rectangles read draws no chosen tab.
  if (cur >= 0 && cur < static_cast<LONG>(rects.size())) tab(cur, true);
}

void PaintProgress(PAINT &p) {
  RECT r = p.in;
  p.cv.Fill(r, Sys(COLOR_BTNFACE));
  p.cv.Bevel(r, Sys(COLOR_BTNSHADOW), Sys(COLOR_BTNHIGHLIGHT));
  r = Inset(r, 2);
  if (Empty(r)) return;
  // Each reply is cast to int to keep its sign, then widened so the products below cannot
  // overflow.
  const long long lo = static_cast<int>(Ask(p.s, PBM_GETRANGE, TRUE)),
                  hi = static_cast<int>(Ask(p.s, PBM_GETRANGE, FALSE));
  const long long pos = static_cast<int>(Ask(p.s, PBM_GETPOS));
  const bool vertical = (p.s.style & PBS_VERTICAL) != 0;
  const LONG len = vertical ? Height(r) : Width(r);
  // filled = (pos - lo) * len / (hi - lo), clamped to 0..len. Range 0 to 100 with pos 25 over 200
  // pixels gives 50; an empty or inverted range fills nothing.
  LONG filled =
      hi > lo ? static_cast<LONG>(std::clamp((pos - lo) * len / (hi - lo), 0LL, static_cast<long long>(len))) : 0;
  // A marquee bar always fills a quarter of the length, whatever the position.
  if (p.s.style & PBS_MARQUEE) filled = len / 4;
  const COLORREF bar = Sys(COLOR_HIGHLIGHT);
  if (p.s.style & PBS_SMOOTH) {
    p.cv.Fill(
        vertical ? RECT{r.left, r.bottom - filled, r.right, r.bottom} : RECT{r.left, r.top, r.left + filled, r.bottom},
        bar);
    return;
  }
  // Blocks are two thirds of the bar's thickness, at least 2, with 2-pixel gaps. At a thickness of
  // 12, blocks are 8 long every 10 pixels, so filled 50 starts blocks at 0, 10, 20, 30 and 40.
  const LONG block = std::max<LONG>(2, ((vertical ? Width(r) : Height(r)) * 2) / 3);
  CClipScope scope(p.cv, r);
  for (LONG at = 0; at < filled; at += block + 2)
    p.cv.Fill(vertical ? RECT{r.left, r.bottom - at - block, r.right, r.bottom - at}
                       : RECT{r.left + at, r.top, r.left + at + block, r.bottom},
              bar);
}

void PaintTrack(PAINT &p) {
  p.cv.Fill(p.in, Sys(COLOR_BTNFACE));
  const bool vertical = (p.s.style & TBS_VERT) != 0;
  // The values are cast to int to keep their sign and widened for the scaling in at.
  const long long lo = static_cast<int>(Ask(p.s, TBM_GETRANGEMIN)), hi = static_cast<int>(Ask(p.s, TBM_GETRANGEMAX));
  const long long pos = static_cast<int>(Ask(p.s, TBM_GETPOS));
  // Along: the axis the thumb moves on; across: the other one.
  const RECT &r = p.in;
  // The thumb travels between points 8 pixels in from each end.
  const LONG a0 = (vertical ? r.top : r.left) + 8, a1 = (vertical ? r.bottom : r.right) - 8;
  const LONG c0 = vertical ? r.left : r.top, span = vertical ? Width(r) : Height(r);
  // With no travel left, or a control under 6 pixels thick, only the face is drawn.
  if (a1 <= a0 || span < 6) return;
  // Maps a value, clamped to lo..hi, linearly onto a0..a1. Range 0 to 10 with a0 8 and a1 108 puts
  // 5 at 58; an empty range puts every value at a0.
  auto at = [&](long long v) {
    return hi > lo ? a0 + static_cast<LONG>((std::clamp(v, lo, hi) - lo) * (a1 - a0) / (hi - lo)) : a0;
  };
  // Takes along and across coordinates and swaps them into x and y for a vertical bar.
  auto box = [&](LONG along0, LONG along1, LONG across0, LONG across1) {
    return vertical ? RECT{across0, along0, across1, along1} : RECT{along0, across0, along1, across1};
  };
  const LONG thumbLen = std::min<LONG>(18, span - 4);
  // The channel is 4 pixels thick, centred under the thumb, and reaches 2 pixels past each end of
  // travel.
  const LONG chan = c0 + 2 + thumbLen / 2;
  RECT channel = box(a0 - 2, a1 + 2, chan - 2, chan + 2);
  p.cv.Bevel(channel, Sys(COLOR_BTNSHADOW), Sys(COLOR_BTNHIGHLIGHT));
  p.cv.Bevel(Inset(channel, 1), Sys(COLOR_3DDKSHADOW), Sys(COLOR_3DLIGHT));
  // Ticks are drawn only when 4 pixels fit beyond the thumb; each is 3 pixels long and starts 1
  // pixel past it.
  if (!(p.s.style & TBS_NOTICKS) && c0 + 2 + thumbLen + 4 <= c0 + span) {
    const LONG t0 = c0 + 2 + thumbLen + 1;
    // Both range ends always get ticks. TBS_AUTOTICKS adds one every step, with at most 512 ticks
    // in all.
    std::vector<long long> tics{lo, hi};
    if (p.s.style & TBS_AUTOTICKS) {
      const long long step = std::max<long long>(1, Ask(p.s, kTrackGetTicFrequency));
      for (long long v = lo + step; v < hi && tics.size() < 512; v += step) tics.push_back(v);
    }
    // The count includes the two end ticks, so 2 is subtracted to leave only the ticks TBM_GETTIC
    // reports.
    const LRESULT custom = Ask(p.s, TBM_GETNUMTICS) - 2;
    for (LRESULT i = 0; i < custom && i < 512; ++i)
      tics.push_back(static_cast<int>(Ask(p.s, TBM_GETTIC, static_cast<WPARAM>(i))));
    for (long long v : tics) {
      const LONG a = at(v);
      p.cv.Fill(box(a, a + 1, t0, t0 + 3), Sys(COLOR_WINDOWTEXT));
    }
  }
  if (p.s.style & TBS_NOTHUMB) return;
  const LONG a = at(pos);
  // The thumb is 11 pixels along the axis, centred on the position.
  RECT thumb = box(a - 5, a + 6, c0 + 2, c0 + 2 + thumbLen);
  p.cv.Fill(thumb, Sys(COLOR_BTNFACE));
  p.cv.Raised(thumb);
}

// The control is split into two equal halves, one arrow button each, across or down by UDS_HORZ.
void PaintUpDown(PAINT &p) {
  const bool horz = (p.s.style & UDS_HORZ) != 0;
  const RECT &r = p.in;
  if (horz) {
    const LONG mid = r.left + Width(r) / 2;
    ArrowButton(p.cv, RECT{r.left, r.top, mid, r.bottom}, ARROW_LEFT, p.s.Disabled());
    ArrowButton(p.cv, RECT{mid, r.top, r.right, r.bottom}, ARROW_RIGHT, p.s.Disabled());
  } else {
    const LONG mid = r.top + Height(r) / 2;
    ArrowButton(p.cv, RECT{r.left, r.top, r.right, mid}, ARROW_UP, p.s.Disabled());
    ArrowButton(p.cv, RECT{r.left, mid, r.right, r.bottom}, ARROW_DOWN, p.s.Disabled());
  }
}

// The colour a window of another class erases with: its class brush, a system
// colour index + 1 as Windows allows, or nothing.
bool ClassBackground(HBRUSH b, COLORREF *out) {
  const uintptr_t v = reinterpret_cast<uintptr_t>(b);
  if (!b) return false;
  // Values up to COLOR_MENUBAR + 1 are read as colour indices plus one, so COLOR_WINDOW + 1 gives
  // Sys(COLOR_WINDOW). Other handles must be a brush GDI reports as solid and not null.
  if (v <= COLOR_MENUBAR + 1) {
    *out = Sys(static_cast<int>(v) - 1);
    return true;
  }
  GDI_SOLID solid;
  if (!GdiObjectSolid(b, &solid) || solid.cls != GDI_OBJ_CLASS::Brush || solid.nul) return false;
  *out = solid.color;
  return true;
}

// For these classes a plain WS_BORDER is drawn as a sunken edge.
bool SunkenClass(WNDPROC proc) { return proc == UserEditProc || proc == UserListProc || proc == UserListViewProc; }

}  // namespace

// The first matching rule draws the border: client edge, static edge, dialog frame, then a plain
// border. The area left inside it is returned, or r unchanged when no rule matches.
RECT ChildBorder(CANVAS &cv, const SNAP &s, const RECT &r) {
  if ((s.exStyle & WS_EX_CLIENTEDGE) || ((s.style & WS_BORDER) && SunkenClass(s.clsProc))) {
    cv.Sunken(r);
    return Inset(r, 2);
  }
  if (s.exStyle & WS_EX_STATICEDGE) {
    cv.Bevel(r, Sys(COLOR_BTNSHADOW), Sys(COLOR_BTNHIGHLIGHT));
    return Inset(r, 1);
  }
  if (s.exStyle & WS_EX_DLGMODALFRAME || (s.style & WS_DLGFRAME)) {
    cv.Raised(r);
    return Inset(r, 2);
  }
  if (s.style & WS_BORDER) {
    cv.Frame(r, Sys(COLOR_WINDOWFRAME));
    return Inset(r, 1);
  }
  return r;
}

// Dispatches on the window's class procedure. Classes with no painter of their own fall through to
// a dialog face or their class background.
void PaintContent(PAINT &p) {
  const WNDPROC proc = p.s.clsProc;
  if (proc == UserButtonProc) return PaintButton(p);
  if (proc == UserStaticProc) return PaintStatic(p);
  if (proc == UserEditProc) return PaintEdit(p);
  if (proc == UserComboProc) return PaintCombo(p);
  if (proc == UserListProc) return PaintList(p);
  if (proc == UserListViewProc) return PaintListView(p);
  if (proc == UserTabProc) return PaintTab(p);
  if (proc == UserProgressProc) return PaintProgress(p);
  if (proc == UserTrackProc) return PaintTrack(p);
  if (proc == UserUpDownProc) return PaintUpDown(p);
  if (proc == UserScrollProc) {
    const bool vertical = (p.s.style & SBS_VERT) != 0;
    // A scroll bar control is drawn with page >= total, so it shows arrows and no thumb.
    return ScrollBar(p.cv, p.in, vertical, 0, 1, 1, p.s.Disabled());
  }
  COLORREF back;
  // A dialog gets the plain button face first, then its own WM_ERASEBKGND output drawn over it.
  if (p.s.dialog || proc == UserDialogClassProc) {
    p.cv.Fill(p.in, Sys(COLOR_BTNFACE));
    // What the dialog's own erase draws (a picture on its face) over the plain face.
    return PaintOwnerDrawn(
        p, [&](HDC dc, const RECT &) { SendMessageW(p.s.h, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0); });
  }
  // Any other window is filled only when its class brush resolves to a colour; otherwise nothing
  // is drawn.
  if (ClassBackground(p.s.background, &back)) p.cv.Fill(p.in, back);
}

}  // namespace platform::user_draw
