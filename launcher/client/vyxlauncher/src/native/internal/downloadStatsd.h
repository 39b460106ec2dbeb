#pragma once
// The download library sends its statistics through a statsd door of its own; this connects
// the door to the launcher's statsd client, so they go out with the launcher's prefix and
// tags. Connected while the stat sender's client is set up, cut before it shuts down.

// On: the download library's counters and gauges reach the launcher's client; off: dropped.
void connect_download_statsd(bool on);
