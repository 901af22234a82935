// The engine objects GDI hands to a driver, with the state only the engine
// sees. Each registers its address while it lives, so the BRUSHOBJ_ /
// XLATEOBJ_ / CLIPOBJ_ / PATHOBJ_ services can tell GDI's objects from a
// driver's own copies without reading past them.
#pragma once

#include <windows.h>
#include <winddi.h>

#include <cstddef>
#include <vector>

namespace platform {

enum class EngObjKind { Brush, Xlate, Clip, Path };
void EngObjRegister(const void *p, EngObjKind kind);
void EngObjUnregister(const void *p);
bool EngObjIs(const void *p, EngObjKind kind);

struct EngBrush {
  BRUSHOBJ bo{};  // first: a BRUSHOBJ * is this record's address
  HANDLE hColorTransform = nullptr;
  // iColor is a device colour index (R | G << 8 | B << 16 on a PAL_RGB device).
  EngBrush(ULONG iColor, HANDLE hTransform, bool deviceIcm);
  ~EngBrush();
  EngBrush(const EngBrush &) = delete;
  EngBrush &operator=(const EngBrush &) = delete;
};

// How source indexes become device indexes.
enum class EngSrcOrder { Same, SwapRB };
struct EngXlate {
  XLATEOBJ xo{};
  EngSrcOrder order = EngSrcOrder::Same;
  HANDLE hColorTransform = nullptr;
  EngXlate(EngSrcOrder order, HANDLE hTransform, bool deviceIcm);
  ~EngXlate();
  EngXlate(const EngXlate &) = delete;
  EngXlate &operator=(const EngXlate &) = delete;
};

struct EngClip {
  CLIPOBJ co{};
  std::vector<RECTL> rects;  // complex clips: the visible rectangles, not overlapping
  std::vector<RECTL> order;  // the enumeration in progress
  size_t next = 0;
  // No rectangles: DC_TRIVIAL; one: DC_RECT; more: DC_COMPLEX. bounds limits them all.
  EngClip(const RECTL &bounds, const std::vector<RECTL> &visible);
  ~EngClip();
  EngClip(const EngClip &) = delete;
  EngClip &operator=(const EngClip &) = delete;
};

struct EngPath {
  PATHOBJ po{};
  struct Figure {
    std::vector<POINTFIX> points;
    bool closed = false;
  };
  std::vector<Figure> figures;
  size_t next = 0;
  EngPath();
  ~EngPath();
  EngPath(const EngPath &) = delete;
  EngPath &operator=(const EngPath &) = delete;
  // A closed rectangle figure through the corners (integer device coordinates).
  void AddRectangle(const RECTL &rc);
  void AddPolyline(const POINT *pts, size_t n, bool closed);
};

}  // namespace platform
