// Placeholder until the reference service is written.
int main() { return 2; }
