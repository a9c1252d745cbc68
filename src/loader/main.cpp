// The resident loader: started by boot method 1 with the chosen program's path.
int main() { return 0; }
