#include "shell/run.hpp"

int main() { return pellora::run(); }
