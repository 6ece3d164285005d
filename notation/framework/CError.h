#pragma once
// The framework's error alerts.

#include "notation/framework/CObject.h"
#include "platform/toolbox/MacTypes.h"

class CError : public CObject {
public:
    CError() = default;
    bool IsMemberOf(std::string_view className) const override;

    // A system message box over the main window: "OS Error # <code> encountered".
    virtual void SevereError(SInt16 code);
    // 0: true, nothing shown. Otherwise the code's message and number in the caution alert;
    // false.
    virtual bool CheckOSError(SInt16 code);
    // Shows string `index` of the 'STR#' list in the note alert.
    virtual void PostAlert(SInt16 listId, SInt16 index);

protected:
    ~CError() override = default;
};
