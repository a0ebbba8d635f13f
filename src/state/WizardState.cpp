/*
 * Defines the shared state, which starts out empty, zero or null.
 */
#include "state/WizardState.h"

CWizardState::~CWizardState() = default;

CWizardState g_wizardState;
char g_szBurnDrive[256] = {};
std::int32_t g_bSimulate = 0;
