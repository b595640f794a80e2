// A row of a frame integrates its light over the exposure, so a turning
// camera leaves each feature where the camera looked on average over that
// time: the frames show the motion through a moving average as long as the
// exposure. Fitting them against the gyro's rates as sampled would take
// that average's loss of fast shake for a smaller gyro scale (and a larger
// focal length to make up the turning); fitting them against the rates
// averaged the same way does not. The average is centred, so it adds no
// delay: the fitted offset times each row at its exposure's middle, where
// the library's own rule then takes it.
#pragma once

#include "trace_csv.h"

namespace shake {

// The trace's rates, each replaced by the mean of the rates (linear between
// samples, held beyond the ends) over the blur_ms centred on its stamp. A
// blur of 0 returns the trace unchanged.
gyro_trace exposure_averaged(const gyro_trace &trace, double blur_ms);

} // namespace shake
