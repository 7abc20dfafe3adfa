# Build flags for the UndefinedBehaviorSanitizer build (tools/run-sanitizers).
# It also leaves out the SSE2 pair arithmetic, so that the portable form runs
# the test suite too.
CXXFLAGS = -g -O1 -fno-omit-frame-pointer -fsanitize=undefined -fno-sanitize-recover=all -U__SSE2__
LDFLAGS = -fsanitize=undefined
