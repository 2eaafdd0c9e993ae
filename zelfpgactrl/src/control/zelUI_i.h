#pragma once

// The control model as the processing controller sees it: the two request
// transports, started and stopped around processing. The operations keep
// their slot order.
class zelUI_i {
public:
    virtual void startWebSocketServer() = 0;
    // Returns once the server thread has ended.
    virtual void stopWebSocketServer() = 0;
    virtual void startFrontPanel() = 0;
    // Returns once the front-panel thread has ended.
    virtual void stopFrontPanel() = 0;
    virtual ~zelUI_i() = default;
};
