// The histogram kernel as a circuit of streams: for each sample i below n, hist[feature[i]] +=
// weight[i] (32-bit wrapping addition). Reports end, the bin of the last sample, or -1 when
// n <= 0. The samples come in as two streams, feature and weight, n words each; hist is a memory
// behind a request port, whose read answers come back in order after any latency.
//
// Each bin that a sample of the call has named has an entry in a table of DEPTH, which holds
// what the samples have added to it (before the bin's read is answered) or its value (after), so
// that a later sample on that bin adds into the entry instead of reading the bin again: a bin is
// never read while a read or a write of it is in flight. An entry writes its value whenever it
// has changed and the port is free; once the port has taken a write that holds every sample's
// weight the entry is clean, and a sample on a bin without an entry may take it over. Nothing
// depends on the latency: a sample waits only while every entry is reading or writing.
//
// The request port takes one request a cycle: writes go first (they make entries clean), then
// the reads in the order of their samples; the answers are matched to the reads in order. So a
// sample on a bin in the table takes a cycle (its write), one on another bin two (a read and a
// write): one sample a cycle while the bins that the samples name fit in the table.
//
// FAULT chooses a deliberate bug, for testing the checks:
//   0  none: the circuit as designed
//   1  a write is held for one cycle only, as if the port always took it: right while the port
//      is always ready, a write lost (and its entry freed) when it is not.
`default_nettype none

module histogram_stream #(
    parameter int SAMPLE_COUNT = 1000,
    parameter int DEPTH = 64,
    parameter int FAULT = 0,
    localparam int ADDR_WIDTH = $clog2(SAMPLE_COUNT)
) (
    input  wire logic                  i_clk,
    input  wire logic                  i_rst,
    input  wire logic                  i_start,
    input  wire logic signed [31:0]    i_n,
    output logic                       o_done,
    output logic signed [31:0]         o_end,

    input  wire logic                  i_feature_valid,
    // Within the kernel's limits a feature value is below SAMPLE_COUNT: its upper bits are zero.
    /* verilator lint_off UNUSEDSIGNAL */
    input  wire logic [31:0]           i_feature_data,
    /* verilator lint_on UNUSEDSIGNAL */
    output logic                       o_feature_ready,

    input  wire logic                  i_weight_valid,
    input  wire logic [31:0]           i_weight_data,
    output logic                       o_weight_ready,

    output logic                       o_hist_req_valid,
    output logic      [ADDR_WIDTH-1:0] o_hist_req_addr,
    output logic                       o_hist_req_write_en,
    output logic      [31:0]           o_hist_req_write_data,
    input  wire logic                  i_hist_req_ready,
    input  wire logic                  i_hist_resp_valid,
    input  wire logic [31:0]           i_hist_resp_data
);
    if (SAMPLE_COUNT < 2 || DEPTH < 2 || (DEPTH & (DEPTH - 1)) != 0 || FAULT < 0 || FAULT > 1) begin : bad_parameters
        $error("histogram_stream needs SAMPLE_COUNT >= 2, DEPTH a power of 2 from 2 and FAULT 0 or 1");
    end

    localparam int ENTRY_WIDTH = $clog2(DEPTH);

    logic                  busy;
    logic signed [31:0]    n;
    logic signed [31:0]    taken;                    // samples taken in this call

    // The table of bins in flight. value is what the samples have added while known is low (the
    // bin's read not answered yet), the bin's value once it is high.
    logic [DEPTH-1:0]      used;
    logic [ADDR_WIDTH-1:0] bin [DEPTH];
    logic [DEPTH-1:0]      known;
    logic [31:0]           value [DEPTH];
    logic [DEPTH-1:0]      dirty;                    // added to since its last write was raised
    logic [DEPTH-1:0]      writing;                  // its write is on the port
    wire  [DEPTH-1:0]      busy_entries = used & (~known | dirty | writing);

    // Entries whose read is still to be raised, and those whose read waits for its answer.
    logic [ENTRY_WIDTH-1:0] to_read [DEPTH];
    logic [ENTRY_WIDTH-1:0] to_read_head, to_read_tail;
    logic [ENTRY_WIDTH:0]   to_read_count;
    logic [ENTRY_WIDTH-1:0] reading [DEPTH];
    logic [ENTRY_WIDTH-1:0] reading_head, reading_tail;
    logic [ENTRY_WIDTH:0]   reading_count;
    logic [ENTRY_WIDTH-1:0] request_entry;           // the entry of the request on the port

    wire [ADDR_WIDTH-1:0] sample_bin = i_feature_data[ADDR_WIDTH-1:0];
    logic                   hit, free, write_due;
    logic [ENTRY_WIDTH-1:0] hit_entry, free_entry, write_entry;
    always_comb begin
        hit = 1'b0;
        hit_entry = '0;
        free = 1'b0;
        free_entry = '0;
        write_due = 1'b0;
        write_entry = '0;
        for (int e = DEPTH - 1; e >= 0; e--) begin
            if (used[e] && bin[e] == sample_bin) begin
                hit = 1'b1;
                hit_entry = ENTRY_WIDTH'(e);
            end
            if (!busy_entries[e]) begin
                free = 1'b1;
                free_entry = ENTRY_WIDTH'(e);
            end
            if (used[e] && known[e] && dirty[e] && !writing[e]) begin
                write_due = 1'b1;
                write_entry = ENTRY_WIDTH'(e);
            end
        end
    end

    // A sample is taken while an entry is unused or clean, whether or not it needs one.
    wire take = busy && taken < n && i_feature_valid && i_weight_valid && free;
    wire join_entry = take && hit;
    wire new_entry = take && !hit;
    wire [ENTRY_WIDTH-1:0] answered = reading[reading_head];

    wire request_taken = o_hist_req_valid && (i_hist_req_ready || FAULT == 1 && o_hist_req_write_en);
    wire port_free = !o_hist_req_valid || request_taken;
    wire raise_write = port_free && write_due;
    wire raise_read = port_free && !write_due && to_read_count != '0;
    wire written = request_taken && o_hist_req_write_en;
    wire finished = busy && taken >= n && busy_entries == '0 && !o_hist_req_valid;

    assign o_feature_ready = take;
    assign o_weight_ready = take;

    // Control: a call runs from the start edge until every sample is taken and every entry is
    // clean; done is high in the cycle after the one that finds it so.
    always_ff @(posedge i_clk) begin
        o_done <= 1'b0;
        if (i_rst) begin
            busy <= 1'b0;
        end else if (i_start && !busy) begin
            busy <= 1'b1;
            n <= i_n;
            taken <= 32'sd0;
        end else if (busy) begin
            if (take) begin
                taken <= taken + 32'sd1;
            end
            if (finished) begin
                busy <= 1'b0;
                o_done <= 1'b1;
            end
        end
        if (!i_rst) begin
            start_only_when_idle: assert (!i_start || !busy);
            done_only_when_idle: assert (!o_done || !busy && busy_entries == '0 && reading_count == '0);
        end
    end

    // end: the bin of the last sample taken; -1 for a call that takes none.
    always_ff @(posedge i_clk) begin
        if (i_start && !busy) begin
            o_end <= -32'sd1;
        end else if (take) begin
            o_end <= 32'(sample_bin);
        end
    end

    // The table, emptied at each start (the harness loads hist anew): a new entry per sample on a
    // bin without one, a sample on a bin with one added into it, an answer added to what the
    // samples added before it.
    always_ff @(posedge i_clk) begin
        for (int e = 0; e < DEPTH; e++) begin
            if (i_rst || i_start && !busy) begin
                used[e] <= 1'b0;
            end else if (new_entry && free_entry == ENTRY_WIDTH'(e)) begin
                used[e] <= 1'b1;
                bin[e] <= sample_bin;
                known[e] <= 1'b0;
                value[e] <= i_weight_data;
                dirty[e] <= 1'b1;
                writing[e] <= 1'b0;
            end else begin
                automatic logic joins = join_entry && hit_entry == ENTRY_WIDTH'(e);
                automatic logic answers = i_hist_resp_valid && answered == ENTRY_WIDTH'(e);
                automatic logic raised = raise_write && write_entry == ENTRY_WIDTH'(e);
                automatic logic taken_write = written && request_entry == ENTRY_WIDTH'(e);
                value[e] <= (answers ? i_hist_resp_data : 32'd0) + value[e] + (joins ? i_weight_data : 32'd0);
                if (answers) known[e] <= 1'b1;
                dirty[e] <= dirty[e] && !raised || joins;
                writing[e] <= writing[e] && !taken_write || raised;
            end
        end
        if (!i_rst && i_hist_resp_valid) begin
            answer_only_when_asked: assert (reading_count != '0 && used[answered] && !known[answered]);
        end
    end

    // The queues of entries to read and of reads to be answered, and the request on the port.
    always_ff @(posedge i_clk) begin
        if (i_rst) begin
            to_read_head <= '0;
            to_read_tail <= '0;
            to_read_count <= '0;
            reading_head <= '0;
            reading_tail <= '0;
            reading_count <= '0;
            o_hist_req_valid <= 1'b0;
        end else begin
            if (new_entry) begin
                to_read[to_read_tail] <= free_entry;
                to_read_tail <= to_read_tail + 1'b1;
            end
            to_read_head <= to_read_head + ENTRY_WIDTH'(raise_read);
            to_read_count <= to_read_count + (ENTRY_WIDTH + 1)'(new_entry) - (ENTRY_WIDTH + 1)'(raise_read);
            if (raise_read) begin
                reading[reading_tail] <= to_read[to_read_head];
                reading_tail <= reading_tail + 1'b1;
            end
            reading_head <= reading_head + ENTRY_WIDTH'(i_hist_resp_valid);
            reading_count <= reading_count + (ENTRY_WIDTH + 1)'(raise_read) - (ENTRY_WIDTH + 1)'(i_hist_resp_valid);
            if (raise_write || raise_read) begin
                o_hist_req_valid <= 1'b1;
            end else if (request_taken) begin
                o_hist_req_valid <= 1'b0;
            end
        end
        if (raise_write) begin
            request_entry <= write_entry;
            o_hist_req_addr <= bin[write_entry];
            o_hist_req_write_en <= 1'b1;
            o_hist_req_write_data <= value[write_entry];
        end else if (raise_read) begin
            request_entry <= to_read[to_read_head];
            o_hist_req_addr <= bin[to_read[to_read_head]];
            o_hist_req_write_en <= 1'b0;
            o_hist_req_write_data <= '0;
        end
    end
endmodule

`default_nettype wire
