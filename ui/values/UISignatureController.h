// UISignatureController.h — a time signature shown as two pieces, the numerator ("4") and
// the slash with the denominator ("/4"), each changed by a vertical drag or the wheel over
// it. Numerators run from 1 to 16, denominators through 1, 2, 4, 8 and 16. Runs on the
// looper thread of its window.
#pragma once

#include <functional>

#include "framework/PString.h"
#include "music/Signature.h"
#include "ui/core/UIElement.h"

class UIWindowBase;

class UISignatureController : public UIElement {
public:
    using ChangeFunction = std::function<void(UISignatureController* field)>;

    UISignatureController();

    // Element operations.
    ~UISignatureController() override;
    void Draw(PBitmap* target) override;
    void MouseDown(PPoint point, int32 buttons, int32 clicks, int32 modifiers) override;
    void MouseMoved(PPoint point, UITransitMode transit, PMessage* drag) override;
    void MouseWheel(PPoint point, float delta, int32 modifiers) override;
    void ComputePreferredSize() override;
    void GetPopUpHelp(PPoint point) override;

    // Stores and shows the signature ("-" and "/-" when it is not valid); calls onChange
    // when `notify` is set.
    void SetSignature(const Signature& signature, bool notify);
    const Signature& GetSignature() const { return fSignature; }
    const PString& NumeratorText() const { return fNumeratorText; }
    const PString& DenominatorText() const { return fDenominatorText; }
    // The two pieces, each spanning the frame's height.
    PRect NumeratorRect() const;
    PRect DenominatorRect() const;

    ChangeFunction onChange;

private:
    void Drag(UIWindowBase* window, PPoint press, bool numerator, int32 modifiers);
    void Report();

    Signature fSignature{0, 0};
    PString fNumeratorText = "4";
    PString fDenominatorText = "4";
    bool fNumeratorHovered = false;
    bool fDenominatorHovered = false;
};
