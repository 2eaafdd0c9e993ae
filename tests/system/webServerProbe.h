#pragma once

// True once the simulated unit's web server answers its page with 200 to the
// factory login (admin / zel8d) on 127.0.0.1:80.
bool webServerServes();
