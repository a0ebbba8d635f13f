/*
 * Fetches the message text once, at construction, beside the code.
 */
#include "project/FExeption.h"

#include "platform/fs/FileOps.h"

CFExeption::CFExeption(DWORD dwError)
    : m_strMessage(platform::fs::ErrorText(dwError)), m_dwError(dwError)
{
}
