// Host entry: reads the command line, opens the window unless headless, runs
// the menu's entry routine and finishes the run with its exit status.
int main() { return 0; }
