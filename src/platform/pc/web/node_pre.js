// emscripten 3.1.6 loads the WebAssembly with fetch wherever there is one, and node's (18 and
// later) cannot read a file path: without it the program reads its file from disk.
var fetch = undefined;
