// Internals of the YM2612 emulation, shared by Ym2612_Emu.cpp and its tests only.
//
// Legend
//   op[0..3]   operators 1, 3, 2, 4 (register offsets +0, +4, +8, +C)
//   DT, MUL    detune and multiple (0x30); TL total level (0x40); KS key scale, AR attack (0x50)
//   AM, D1R    amplitude modulation enable, first decay (0x60); D2R second decay / sustain (0x70)
//   SL, RR     sustain level, release (0x80); SSG-EG (0x90)
//   FB, ALG    feedback, algorithm (0xB0); L/R, AMS, FMS output enables and LFO depths (0xB4)
//
// Fixed point: phase 12.14 (sine index = (phase >> 14) & 4095); envelope counter 12.16 with
// attack in 0 .. ENV_DECAY - 1 and decay/sustain/release in ENV_DECAY .. ENV_END - 1;
// attenuation in 4096 steps over 96 dB; LFO counter 10.18.
#ifndef YM2612_IMPL_H
#define YM2612_IMPL_H

struct Ym2612_Impl {
    enum {
        ENV_DECAY = 0x10000000,
        ENV_END = 0x20000000,
        output_bits = 14,
    };
    enum { env_attack = 0, env_decay = 1, env_sustain = 2, env_release = 3 };

    struct slot_t {
        const int* detune;   // DT_TAB row
        int mul;             // 2 x MUL, or 1 for MUL 0
        int tl;
        int tl_env;          // tl << 5
        int sl_env;
        int ks_shift;        // 3 - KS
        int ks_index;        // key code >> ks_shift
        int ssg_mode;        // 0, 8..15, or 4 after an alternation
        int env_invert;      // 0 or 4095
        int env_limit;       // INT_MAX or 4095
        const unsigned* ar_rate;
        const unsigned* d1r_rate;
        const unsigned* d2r_rate;
        const unsigned* rr_rate;
        int phase;
        int phase_step;      // -1: the channel needs its frequencies recalculated
        int env_stage;
        int env_pos;
        int env_step;
        int env_next;        // counter value that ends the current stage
        int attack_step;
        int decay_step;
        int sustain_step;
        int release_step;
        int keyon_mask;      // 0 after reset or an algorithm change: attack restarts from 0
        int am_shift;
        int am_on;           // 0 or 0x80
    };

    struct channel_t {
        int op1_out[2];      // newest and previous output of operator 1 (feedback)
        int left_mask;
        int right_mask;
        int algorithm;
        int fb_shift;
        int fms;
        int ams;
        int fnum[4];         // [0] the channel's own; [1..3] channel 3 special mode
        int block[4];
        int key_code[4];
        slot_t op[4];
    };

    struct state_t {
        int timer_base;      // timer count-down per sample
        int status;
        int timer_a;
        int timer_a_load;
        int timer_a_count;
        int timer_b;
        int timer_b_load;
        int timer_b_count;
        int mode;            // register 0x27
        int dac;             // 0 or 0x80
        channel_t channels[6];
        int regs[2][256];    // -1 = never written
    };

    struct tables_t {
        short SIN_TAB[4096];
        int lfo_count;
        int lfo_step;
        unsigned AR_TAB[128];
        unsigned DR_TAB[96];
        int DT_TAB[8][32];
        unsigned SL_TAB[16];
        unsigned NULL_RATE[32];
        int LFO_INC_TAB[8];
        short ENV_TAB[2 * 4096 + 8];
        short LFO_ENV_TAB[1024];
        short LFO_FREQ_TAB[1024];
        int TL_TAB[2 * 12288];
        unsigned DECAY_TO_ATTACK[4096];
        unsigned FINC_TAB[2048];
    };

    state_t YM2612;
    int mute_mask = 0;
    tables_t g;

    void set_rate(double sample_rate, double clock_rate);
    void reset();
    void write0(int addr, int data);
    void write1(int addr, int data);
    void run(int pair_count, short* out);

private:
    void write_global(int addr, int data);
    void write_slot(int bank, int addr, int data);
    void write_channel(int bank, int addr, int data);
    void key_on(channel_t&, int op);
    void key_off(channel_t&, int op);
    void run_timers(int pair_count);
    void update_frequencies(int channel);
};

#endif
