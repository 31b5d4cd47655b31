// The seven instances of the choice control. Everything but the value type lives in the
// widget set's chooser engine; the template itself is in the header.
#include "ui/values/UIUniversalControllerT.h"

template class UIUniversalControllerT<int>;
template class UIUniversalControllerT<unsigned char>;
template class UIUniversalControllerT<signed char>;
template class UIUniversalControllerT<short>;
template class UIUniversalControllerT<unsigned short>;
template class UIUniversalControllerT<float>;
template class UIUniversalControllerT<PString>;
