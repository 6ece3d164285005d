/*
 * Answers that generated tracks may change, without asking the user.
 */
#include "compose/undo_services.h"

bool ConfirmGeneratorTrackChange()
{
    return true;
}
