# Build flags for the UndefinedBehaviorSanitizer build (tools/run-sanitizers).
CXXFLAGS = -g -O1 -fno-omit-frame-pointer -fsanitize=undefined -fno-sanitize-recover=all
LDFLAGS = -fsanitize=undefined
