#pragma once
// The maintenance sequences (E2Prom backup, restore, the firmware update) talk to
// the device's memory and bootloader report by report, with pauses in which the
// window takes clicks. One runs at a time: a key pressed while one runs starts nothing.

inline bool Mantenimiento_Activo = false;

class SecuenciaMantenimiento {
public:
    SecuenciaMantenimiento() : mine_(!Mantenimiento_Activo) { Mantenimiento_Activo = true; }
    ~SecuenciaMantenimiento()
    {
        if (mine_)
            Mantenimiento_Activo = false;
    }
    SecuenciaMantenimiento(const SecuenciaMantenimiento&) = delete;
    SecuenciaMantenimiento& operator=(const SecuenciaMantenimiento&) = delete;
    bool puedeEmpezar() const { return mine_; }

private:
    bool mine_;
};
