// Placeholder until the command-line front is written.
int main() { return 2; }
