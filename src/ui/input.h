// The input handler: turns controller buttons into changes of MenuState and
// redraws what changed.
#pragma once

// One pass of input handling: reads the controller, acts on the buttons that
// went down (or, for paging, launch and exit, are held) and draws. Returns 0 when
// the controller is disconnected or gave no data, else 1.
int handleInput();
