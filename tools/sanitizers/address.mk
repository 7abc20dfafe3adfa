# Build flags for the AddressSanitizer build (tools/run-sanitizers).
CXXFLAGS = -g -O1 -fno-omit-frame-pointer -fsanitize=address
LDFLAGS = -fsanitize=address
