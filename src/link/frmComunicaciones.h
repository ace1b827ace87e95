#pragma once
// The hidden communication form: the serial port to the device, its multiplexer,
// the wheel protocol and the timers of the link. Never shown; one per run.

#include "platform/SerialControl.h"
#include "platform/Timer.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <cstdint>

class frmComunicaciones : public QObject {
    Q_OBJECT
public:
    // Created on first use; unload() ends it (the main window's unload does).
    static frmComunicaciones& instance();
    static bool loaded();
    static void unload();

    // --- serial link and multiplexer ---
    void Conectar_Device();
    void Desconectar_Device();
    void Selecciona_MUX();
    // True when the frame was written to the line.
    bool Envia_Comando_Serie_MUX(uint8_t& Letra_Comando, int Valor);
    bool Espera_MUX(int count);
    // Modo_Comunicacion := mode. What the line brought before is decoded first, in the
    // mode it came in.
    void setLinkMode(int mode);
    // The common end of every send; true when the bytes were written to the line.
    bool Escribe_Comando(const QByteArray& bytes, int longitudRespuesta);

    // --- wheel protocol ---
    void Envia_Comando_Serie(uint8_t& Letra_Comando, int& Valor);
    void Procesar_Respuesta_Wheel(const QByteArray& OPAOut);
    void Debug_Comando_Serie(uint8_t& Letra_Comando, int& Valor);

    // --- focuser protocol (Focuser*.cpp) ---
    // True when the command was written to the line.
    bool Envia_Comando_Focuser(QString& Comando, long ValueSend, int& NumBytesSend, double NumBytesRecv);
    void Procesar_Respuesta_Focuser(const QByteArray& FOCOut);

    // Events of the controls, public so the tests can drive them.
    void MSCommDevice_OnComm(int event);
    void TimerWheel_Timer();
    void TimerFocuser_Timer();

    SerialControl MSCommDevice;
    VbTimer TimerWheel;
    VbTimer TimerFocuser;
    VbTimer tmrDelay;

    bool Cerrar_Comunicaciones = false;
    int Reintentos = 0;
    QElapsedTimer focuserOpenFailed;   // the last open a focuser command tried, when it failed
    bool CmdOk = false;
    bool Error_Checksum = false;
    uint8_t checksum = 0;
    QByteArray OPAOut;
    QByteArray FOCOut;

    // The focuser reply parser waits on a bad reply; bytes arriving meanwhile are
    // read after it returns, never by a second parser on top of it.
    int focuserParseDepth = 0;
    int focuserParseDepthMax = 0;   // the deepest nesting seen (for tests)

private:
    frmComunicaciones();
    ~frmComunicaciones() override;
    void traceError(const QString& prefix, int event);
    void receiveFocuser();
    void forgetLine();

    bool focuserReceiveDeferred_ = false;
};

// The wheel frame A5, code, value, checksum.
QByteArray Trama_Wheel(uint8_t code, uint8_t value);
// The value a wheel command carries: 32 for the codes that take no value.
int Valor_Trama_Wheel(uint8_t code, int value);
// The "E:" trace line of a wheel command.
QString Traza_Comando_Wheel(uint8_t code, int value);
// The ">>ERR.F>> " trace line of bytes that are no awaited focuser answer.
QString Traza_Error_Focuser(const QByteArray& bytes);
