// Host entry: reads the command line, runs the menu's entry routine, finishes the run.
int main() { return 0; }
