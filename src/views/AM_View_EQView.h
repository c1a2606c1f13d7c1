#pragma once
// The four-band EQ display: the six-band view's design with a low shelf, two mids and a high
// shelf, five mode entries, and shapes that refuse every write outside their row.
#include "views/AM_View_EQ6_View.h"

class AM_View_EQView : public AM_View_EQ6_View {
public:
    AM_View_EQView(AM_ViewMan* viewMan, const AM_Rect& bounds);

protected:
    std::vector<float>& copyBuffer() override;

private:
    static Design fourBand();
};
