// The study script's store tool: filled in with the parameter store.
int main() { return 0; }
