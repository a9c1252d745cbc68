// Names the picture after each picture-decoder message of the standard log, as a
// `gantrova: ...` line on standard error.
#pragma once

void hostNamePicturesInDecoderMessages();
