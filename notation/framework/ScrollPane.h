#pragma once
// A scroll pane shows a panorama with scroll bars (native "ScrollBar" child controls) and an
// optional size box. Bar values are 16-bit: a content of more than 32767 units is divided by
// content / 32767 + 1 for the bars.

#include "notation/framework/Views.h"
#include "platform/win32/WinTypes.h"

class ThinkCScrollBar;
class CSizeBox;

// Scroll parts: the arrows toward the start and the end, the pages toward them, the thumb.
constexpr SInt16 kScrollLineUp = 20, kScrollLineDown = 21, kScrollPageUp = 22, kScrollPageDown = 23,
                 kScrollThumb = 129;
constexpr ResType kScrollPaneTemplateType = FourCharCode("ScPn");

class ThinkCScrollPane : public CPane {
public:
    // From an 'ScPn' template: the pane, the steps and overlaps, the bars and size box it asks
    // for.
    ThinkCScrollPane(ThinkCView* enclosure, CBureaucrat* supervisor, SInt16 templateId);
    // From arguments: 0 wide at horizontal position 0, elastic across (its builder fits it),
    // steps, overlaps and divisors 1.
    ThinkCScrollPane(ThinkCView* enclosure, CBureaucrat* supervisor, SInt16 height, SInt16 vPosition, SInt16 vSizing,
                     bool hasHorizontal, bool hasVertical, bool hasSizeBox);
    bool IsMemberOf(std::string_view className) const override;

    // The frame less its edge and the bars.
    LongRect GetInterior() const override;
    void ChangeSize(const LongRect& delta, bool redraw) override;
    void InstallPanorama(CPanorama* panorama);
    CPanorama* GetPanorama() const { return panorama_; }
    void SetSteps(SInt16 h, SInt16 v);
    void GetSteps(SInt16* h, SInt16* v) const;
    void SetOverlap(SInt16 h, SInt16 v);
    // The bars' ranges from the panorama's extent and frame span.
    void AdjustScrollMax();
    // The bars' values from the panorama's position.
    void Calibrate();
    void DoHorizScroll(SInt16 part);
    void DoVertScroll(SInt16 part);
    // Scrolls by bar units (times the divisor; to the end or the home position at the bar's
    // maximum or minimum).
    void DoThumbScroll(SInt32 hBarUnits, SInt32 vBarUnits);
    void ScrollBy(SInt32 h, SInt32 v);

    ThinkCScrollBar* HorizontalBar() const { return hBar_; }
    ThinkCScrollBar* VerticalBar() const { return vBar_; }
    CSizeBox* SizeBox() const { return sizeBox_; }
    SInt16 HorizontalDivisor() const { return hDivisor_; }
    SInt16 VerticalDivisor() const { return vDivisor_; }

protected:
    ~ThinkCScrollPane() override = default;

private:
    void MakeBars(bool horizontal, bool vertical, bool sizeBox);
    void DoScroll(bool vertical, SInt16 part);

    CPanorama* panorama_ = nullptr;
    ThinkCScrollBar* hBar_ = nullptr;
    ThinkCScrollBar* vBar_ = nullptr;
    CSizeBox* sizeBox_ = nullptr;
    SInt32 hContent_ = 0, vContent_ = 0;
    SInt16 hDivisor_ = 1, vDivisor_ = 1;
    SInt16 hSpan_ = 0, vSpan_ = 0;
    SInt16 hStep_ = 1, vStep_ = 1;
    SInt16 hOverlap_ = 1, vOverlap_ = 1;
};

// A pane that owns a native control.
class ThinkCControl : public CPane {
public:
    using CPane::CPane;
    bool IsMemberOf(std::string_view className) const override;
};

class ThinkCScrollBar : public ThinkCControl {
public:
    using ActionRoutine = void (*)(ThinkCScrollBar* bar, SInt16 part);
    // A bar along the enclosure (its sizing given), with its native control.
    ThinkCScrollBar(ThinkCView* enclosure, CBureaucrat* supervisor, bool vertical, SInt16 length, SInt16 thickness,
                    SInt16 hPosition, SInt16 vPosition, SInt16 hSizing, SInt16 vSizing);
    void Dispose() override;
    bool IsMemberOf(std::string_view className) const override;

    void Activate() override;
    void Deactivate() override;
    void DoClick(LongPoint where, UInt16 modifiers, UInt32 when) override;
    void Show() override;
    void Hide() override;
    void Prepare() override;
    void Offset(SInt32 h, SInt32 v, bool redraw) override;
    void ChangeSize(const LongRect& delta, bool redraw) override;
    void Draw(const Rect& area) override;
    void DrawAll(const Rect& area) override;
    void SetPrintFocus() override;
    // Sets the native position (redrawn) and tells the dependents (reason 3, the value).
    void SetValue(SInt16 value);
    SInt16 GetValue() const;
    // The native page becomes page and the native maximum maximum + page - 1.
    void SetMaxAndPage(SInt16 maximum, SInt16 page);
    SInt16 GetMaxValue() const;
    void SetMinValue(SInt16 minimum);
    SInt16 GetMinValue() const;
    void CallAction(SInt16 part);
    void SetActionRoutine(ActionRoutine routine) { action_ = routine; }
    bool IsVertical() const { return vertical_ != 0; }
    HWND GetNativeControl() const { return control_; }
    SInt32 LastThumb() const { return lastThumb_; }
    void SetLastThumb(SInt32 value) { lastThumb_ = value; }

protected:
    ~ThinkCScrollBar() override = default;

private:
    void PlaceControl();

    HWND control_ = nullptr;
    SInt32 lastThumb_ = 0;
    SInt32 vertical_ = 0;
    ActionRoutine action_ = nullptr;
};

class CSizeBox : public CPane {
public:
    CSizeBox(ThinkCView* enclosure, CBureaucrat* supervisor, SInt16 hPosition, SInt16 vPosition);
    void Dispose() override;
    bool IsMemberOf(std::string_view className) const override;
    void Activate() override;
    void Deactivate() override;
    void SetViewCursor(Point windowPoint, RgnHandle mouseRegion) override;
    void Draw(const Rect& area) override;
    HWND GetNativeGrip() const { return grip_; }

protected:
    ~CSizeBox() override = default;

private:
    HWND grip_ = nullptr;
};

// A scroll message (WM_HSCROLL or WM_VSCROLL from a bar's native control) for the bar object
// it belongs to: arrows and pages as their parts, the thumb's track and release as the thumb
// part. False when the control is no bar of the notation.
bool DispatchScrollBarMessage(UINT message, WPARAM wParam, LPARAM lParam);
