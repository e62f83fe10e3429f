#pragma once

#include "platform/forms/hosting/ControlHosting.h"

#include <QString>

class QWidget;

namespace hosting {

// Creates controls served by component libraries, found through the component registry
// by ProgID or by class id ("{B5A18F5D-...}"). A library is loaded on first use and
// stays loaded while it has instances; FreeUnusedLibraries unloads those that say they
// can go.
class ControlLoader {
public:
    // The new instance, parented to parent, or nullptr with the reason in *error. The
    // registry is read afresh at each call.
    static HostedControl* Create(const QString& prog_id_or_class_id, QWidget* parent,
                                 QString* error);
    // Unloads each loaded library whose DllCanUnloadNow says it holds nothing; returns
    // how many were unloaded.
    static int FreeUnusedLibraries();
    static int LoadedLibraries();
};

} // namespace hosting
