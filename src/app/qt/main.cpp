// Program entry: filled in with the Qt shell.
int main() { return 0; }
