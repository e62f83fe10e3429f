/*
 * Records help requests and hands out the program's single, lazily created viewer.
 */
#include "common/HTMLHelpViewer.h"

void HTMLHelpViewer::ShowContext(std::int32_t lngContextID) {
    last_context_ = lngContextID;
}

HTMLHelpViewer& help_viewer() {
    static HTMLHelpViewer* viewer = new HTMLHelpViewer;
    return *viewer;
}
