#pragma once
// Where new windows go: cascaded from the top left of the main screen, five to a cascade, and
// the standard size of a document window.

#include "notation/framework/CObject.h"
#include "platform/toolbox/MacTypes.h"

class CWindow;

class CDecorator : public CObject {
public:
    // Windows placed 0, step 1, the cascade at (4, 22 + menu bar height); the standard size is
    // the main screen less 4 + 36 pixels across and (22 + menu bar height) + 68 down.
    CDecorator();
    bool IsMemberOf(std::string_view className) const override;

    // PlaceNewWindow, then the window takes the standard size.
    virtual void PlaceAndSize(CWindow* window);
    // The next place of the cascade; the cascade starts again after its fifth window and
    // whenever the desktop holds at most two windows.
    virtual void PlaceNewWindow(CWindow* window);
    // Centred across the main screen; a modal-style window a third of the free height below the
    // menu bar, any other half of it.
    virtual void CentreWindow(CWindow* window);

    SInt16 WindowsPlaced() const { return windowsPlaced_; }
    SInt16 CascadeStep() const { return cascadeStep_; }
    SInt16 StandardWidth() const { return standardWidth_; }
    SInt16 StandardHeight() const { return standardHeight_; }
    Point NextPlace() const { return {nextTop_, nextLeft_}; }

protected:
    ~CDecorator() override = default;

private:
    void RestartCascade();

    SInt16 windowsPlaced_ = 0;
    SInt16 cascadeStep_ = 1;
    SInt16 standardWidth_ = 0;
    SInt16 standardHeight_ = 0;
    SInt16 nextLeft_ = 0;
    SInt16 nextTop_ = 0;
};
