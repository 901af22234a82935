// The class table behind CoCreateInstance. The platform registers its own classes
// (the XML DOM document, the bidi classes); a program or a test registers the
// classes of outside components it stands in for.
#pragma once

#include <objbase.h>

namespace platform {

// Makes a new object and hands out the interface asked for (S_OK), or fails with
// E_NOINTERFACE, E_OUTOFMEMORY or the class's own error.
typedef HRESULT (*COM_CLASS_FACTORY)(REFIID riid, void **ppv);

// Adds or replaces a class; a null factory removes it.
void ComRegisterClass(REFCLSID clsid, COM_CLASS_FACTORY factory);
// How many objects made through CoCreateInstance are still alive; leak checks.
LONG ComLiveObjects();
void ComObjectCreated();
void ComObjectDestroyed();

}  // namespace platform
