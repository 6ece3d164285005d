/*
 * Makes the window through the shell's template call and drops the outer size.
 */
#include "notation/framework/NativeWindow.h"

#include "shell/FrameWindow.h"

GrafPtr MakeNotationNativeWindow(SInt16 templateId, SInt16 kind, WindowRecord* record, bool floating)
{
    SIZE outer{};
    return CreateWindowFromTemplate(templateId, kind, nullptr, record, &outer, floating);
}
