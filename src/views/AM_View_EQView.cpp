/*
 * Sets up the shared view for four bands: the constructor hands the design from fourBand to the
 * base class, and the override gives this design a copy buffer of its own.
 */
#include "views/AM_View_EQView.h"

AM_View_EQ6_View::Design AM_View_EQView::fourBand() {
    return Design{"EQView",
                  4,
                  {"LowShelf", "Mid1", "Mid2", "HiShelf"},
                  {"S/Q Low", "Q Mid1", "Q Mid2", "S/Q High"},
                  "EQView",
                  {20, 40, 60, 80},
                  {20, 40, 60, 80},
                  {"EQ", "Peaks", "Filter LP-BP-BP-HP", "Bandpasses", "Panned BPs"},
                  true};
}

AM_View_EQView::AM_View_EQView(AM_ViewMan* viewMan, const AM_Rect& bounds) : AM_View_EQ6_View(viewMan, bounds, fourBand()) {}

std::vector<float>& AM_View_EQView::copyBuffer() {
    // Holds 3 * 4 + 1 = 13 values, one per edit port.
    static std::vector<float> buffer(13, 0.0f);
    return buffer;
}
