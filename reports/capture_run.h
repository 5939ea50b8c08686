// The capture run: the notice, then the selected reports through the sink.
#pragma once

void run_capture();
