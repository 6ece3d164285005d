/*
 * Ends the Dispose and IsMemberOf chains that derived classes pass down.
 */
#include "notation/framework/CObject.h"

void CObject::Dispose() { delete this; }

bool CObject::IsMemberOf(std::string_view className) const { return className == "CObject"; }
