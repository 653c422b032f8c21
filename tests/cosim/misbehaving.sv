// The project's circuit with one rule of the kernel interface broken on purpose, chosen at run
// time with +fault=K, so that one build shows every protocol check of the harness:
//   1 done held for two cycles        2 done in the first idle cycle after reset
//   3 a hist read in the cycle after done
//   4 a hist write outside the memory 5 never done (a hang)
// and with faults in what it takes from the harness, on a slow datapath of its own (one sample
// at a time: read feature and weight, read the bin, write it), which each need the harness to
// do its part to be seen:
//   6 end left over from the call before when a call processes no sample (-1 only after reset)
//   7 feature's read data taken one cycle after it is due, when the port carries no read
//   8 the same for weight               9 the same for hist
//   10 n taken in the cycle after the start
//   11 none of these: the slow datapath as it should be
//   12 a call that processes no sample still writes once: the bin and value left from the call
//      before (after reset, the address just past hist), and end is that bin
// and on the slow datapath, traffic that breaks one rule and changes nothing the call computes,
// so that with the rule waived the call comes out right:
//   13 a feature read of address 0 in the cycle of done
//   14 a write of 0 to weight[0] in the cycle after the last sample (no weight read follows)
//   15 a feature read of the address just past it while the bin is read
`default_nettype none

module misbehaving #(
    parameter int SAMPLE_COUNT = 1000,
    localparam int ADDR_WIDTH = $clog2(SAMPLE_COUNT)
) (
    input  wire logic                  i_clk,
    input  wire logic                  i_rst,
    input  wire logic                  i_start,
    input  wire logic signed [31:0]    i_n,
    output logic                       o_done,
    output logic signed [31:0]         o_end,
    output logic                       o_feature_read_en,
    output logic      [ADDR_WIDTH-1:0] o_feature_read_addr,
    input  wire logic [31:0]           i_feature_read_data,
    output logic                       o_feature_write_en,
    output logic      [ADDR_WIDTH-1:0] o_feature_write_addr,
    output logic      [31:0]           o_feature_write_data,
    output logic                       o_weight_read_en,
    output logic      [ADDR_WIDTH-1:0] o_weight_read_addr,
    input  wire logic [31:0]           i_weight_read_data,
    output logic                       o_weight_write_en,
    output logic      [ADDR_WIDTH-1:0] o_weight_write_addr,
    output logic      [31:0]           o_weight_write_data,
    output logic                       o_hist_read_en,
    output logic      [ADDR_WIDTH-1:0] o_hist_read_addr,
    input  wire logic [31:0]           i_hist_read_data,
    output logic                       o_hist_write_en,
    output logic      [ADDR_WIDTH-1:0] o_hist_write_addr,
    output logic      [31:0]           o_hist_write_data
);
    int fault;
    initial begin
        if (!$value$plusargs("fault=%d", fault)) fault = 0;
    end

    logic done, hist_read_en, hist_write_en;
    logic [ADDR_WIDTH-1:0] hist_write_addr;
    logic done_before, just_reset;

    logic signed [31:0] core_end;
    logic core_feature_read_en, core_weight_read_en, core_weight_write_en;
    logic [ADDR_WIDTH-1:0] core_feature_read_addr, core_weight_read_addr, core_hist_read_addr;
    logic [31:0] core_hist_write_data;
    wire slow = fault >= 6;

    histogram_core #(.SAMPLE_COUNT(SAMPLE_COUNT)) core (
        .i_clk, .i_rst, .i_start(i_start && !slow), .i_n, .o_done(done), .o_end(core_end),
        .o_feature_read_en(core_feature_read_en), .o_feature_read_addr(core_feature_read_addr),
        .i_feature_read_data, .o_feature_write_en, .o_feature_write_addr, .o_feature_write_data,
        .o_weight_read_en(core_weight_read_en), .o_weight_read_addr(core_weight_read_addr),
        .i_weight_read_data, .o_weight_write_en(core_weight_write_en), .o_weight_write_addr, .o_weight_write_data,
        .o_hist_read_en(hist_read_en), .o_hist_read_addr(core_hist_read_addr), .i_hist_read_data,
        .o_hist_write_en(hist_write_en), .o_hist_write_addr(hist_write_addr),
        .o_hist_write_data(core_hist_write_data)
    );

    always_ff @(posedge i_clk) begin
        done_before <= !i_rst && done;
        just_reset <= i_rst;
    end

    // The slow datapath: one state per cycle, a sample in seven (read latency 1).
    typedef enum logic [3:0] {IDLE, TAKE_N, ISSUE, DATA_DUE, DATA_LATE, READ_BIN, BIN_DUE, BIN_LATE, WRITE, DONE}
        state_t;
    state_t state;
    logic signed [31:0] slow_n, index, slow_end;
    logic [ADDR_WIDTH-1:0] bin;
    logic [31:0] weight, bin_value;
    wire more = index < slow_n;
    always_ff @(posedge i_clk) begin
        if (i_rst) begin
            state <= IDLE;
            slow_end <= -32'sd1;
            if (fault == 12) bin <= ADDR_WIDTH'(SAMPLE_COUNT);
        end else begin
            case (state)
                IDLE: if (i_start && slow) begin
                    slow_n <= i_n;
                    index <= 32'sd0;
                    if (fault != 6) slow_end <= -32'sd1;
                    state <= fault == 10 ? TAKE_N : ISSUE;
                end
                TAKE_N: begin
                    slow_n <= i_n;
                    state <= ISSUE;
                end
                ISSUE: state <= more ? DATA_DUE : fault == 12 && index == 0 ? WRITE : DONE;
                DATA_DUE: begin
                    if (fault != 7) bin <= i_feature_read_data[ADDR_WIDTH-1:0];
                    if (fault != 8) weight <= i_weight_read_data;
                    state <= DATA_LATE;
                end
                DATA_LATE: begin
                    if (fault == 7) bin <= i_feature_read_data[ADDR_WIDTH-1:0];
                    if (fault == 8) weight <= i_weight_read_data;
                    state <= READ_BIN;
                end
                READ_BIN: state <= BIN_DUE;
                BIN_DUE: begin
                    if (fault != 9) bin_value <= i_hist_read_data;
                    state <= BIN_LATE;
                end
                BIN_LATE: begin
                    if (fault == 9) bin_value <= i_hist_read_data;
                    state <= WRITE;
                end
                WRITE: begin
                    slow_end <= 32'(bin);
                    index <= index + 32'sd1;
                    state <= ISSUE;
                end
                DONE: state <= IDLE;
                default: state <= IDLE;
            endcase
        end
    end
    wire slow_read = state == ISSUE && more;

    assign o_done = slow ? state == DONE
                  : fault == 5 ? 1'b0
                  : done || fault == 1 && done_before || fault == 2 && just_reset;
    assign o_end = slow ? slow_end : core_end;
    wire read_at_done = fault == 13 && state == DONE;
    wire read_past = fault == 15 && state == READ_BIN;
    assign o_feature_read_en = slow ? slow_read || read_at_done || read_past : core_feature_read_en;
    assign o_feature_read_addr = !slow ? core_feature_read_addr
                               : read_past ? ADDR_WIDTH'(SAMPLE_COUNT) : read_at_done ? '0 : index[ADDR_WIDTH-1:0];
    assign o_weight_write_en = slow ? fault == 14 && state == ISSUE && !more : core_weight_write_en;
    assign o_weight_read_en = slow ? slow_read : core_weight_read_en;
    assign o_weight_read_addr = slow ? index[ADDR_WIDTH-1:0] : core_weight_read_addr;
    assign o_hist_read_en = slow ? state == READ_BIN : hist_read_en || fault == 3 && done_before;
    assign o_hist_read_addr = slow ? bin : core_hist_read_addr;
    assign o_hist_write_en = slow ? state == WRITE : hist_write_en;
    assign o_hist_write_addr = slow ? bin
                             : fault == 4 && hist_write_en ? ADDR_WIDTH'(SAMPLE_COUNT) : hist_write_addr;
    assign o_hist_write_data = slow ? bin_value + weight : core_hist_write_data;
endmodule

`default_nettype wire
