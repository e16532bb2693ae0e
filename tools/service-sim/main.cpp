// placeholder: the fake service is being written
int main() { return 0; }
