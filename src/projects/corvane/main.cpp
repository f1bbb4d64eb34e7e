int main() { return 0; }  // Placeholder: the program entry comes with the foundation work.
