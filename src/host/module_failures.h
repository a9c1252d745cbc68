// Module failures on request, so that the start-up failure paths can be tried on the
// real program.
#pragma once

// GANTROVA_FAIL_MODULES="rom0:MCMAN=-5,amigamod.irx=-1" makes the named module loads
// fail with those results; amigamod.irx names the carried music module image.
void applyModuleFailures();
