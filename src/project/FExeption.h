// The program's own exception: an error code and the system's text for it.
//
// Always allocated with new, thrown as a pointer (`throw new CFExeption(code)`) and
// deleted by the catcher (`catch (CFExeption* e) { ...; delete e; }`).
#pragma once

#include "platform/ui/WinTypes.h"

#include <string>

class CFExeption
{
public:
    // Takes the error code (an errno value; 0 means "cancelled by the user") and looks
    // up the system's message text for it.
    explicit CFExeption(DWORD dwError);

    // The system's message text for m_dwError (strerror; "Success" for 0).
    std::string m_strMessage;
    // The error code given at construction.
    DWORD m_dwError = 0;
};
