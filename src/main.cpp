// Entry point: wires the modules together in their start-up order.
int main() { return 0; }
