// SPDX-License-Identifier: GPL-2.0
/*
 * zeltestgpio: a one-line GPIO chip with an interrupt, for testing the
 * zelinterrupt module in a qemu guest. Test-only; never built for the unit.
 *
 * Debian's kernel has no gpio-mockup, gpio-sim or irq_sim, so this chip
 * stands in for the Zynq GPIO controller: its single line sits at global
 * GPIO number `base` (960 by default), is an input, and has an interrupt in
 * an irq domain of its own. Writing "1" or "0" to
 * /sys/kernel/debug/zeltestgpio/line0 drives the line high or low; an edge
 * that matches the trigger type set by the interrupt's user fires the
 * interrupt in hard-interrupt context (through a hard irq_work), and the
 * write returns only after the handler has run.
 *
 * Parameters (all read-only after load) that make zelinterrupt's load fail
 * at a chosen step:
 *   claim_irq=1    the chip requests its own line's interrupt (not shared),
 *                  so a later request_irq of the line fails with -EBUSY;
 *   claim_class=1  the chip creates a device class "kap", so a later
 *                  class_create("kap") fails with -EEXIST.
 */
#include <linux/debugfs.h>
#include <linux/device.h>
#include <linux/fs.h>
#include <linux/gpio/driver.h>
#include <linux/interrupt.h>
#include <linux/irq.h>
#include <linux/irq_work.h>
#include <linux/irqdomain.h>
#include <linux/kstrtox.h>
#include <linux/module.h>
#include <linux/mutex.h>
#include <linux/uaccess.h>
#include <linux/version.h>

MODULE_LICENSE("GPL");
MODULE_DESCRIPTION("One-line GPIO chip with a debugfs-driven interrupt (zelinterrupt test)");

static int base = 960;
module_param(base, int, 0444);
MODULE_PARM_DESC(base, "global GPIO number of line 0");
static bool claim_irq;
module_param(claim_irq, bool, 0444);
MODULE_PARM_DESC(claim_irq, "request the line's interrupt ourselves");
static bool claim_class;
module_param(claim_class, bool, 0444);
MODULE_PARM_DESC(claim_class, "create a device class \"kap\"");

static DEFINE_MUTEX(line_lock);     /* serialises level changes */
static int level;                   /* level of line 0 */
static unsigned int trigger;        /* IRQ_TYPE_* edges set by irq_set_type */
static struct fwnode_handle *fwnode;
static struct irq_domain *domain;
static struct dentry *dir;
static struct class *claimed_class;
static int claimed_irq;

/* ---- interrupt side ---- */

static void tg_irq_mask(struct irq_data *d)
{
}

static void tg_irq_unmask(struct irq_data *d)
{
}

static int tg_irq_set_type(struct irq_data *d, unsigned int type)
{
	if (type & ~IRQ_TYPE_EDGE_BOTH)
		return -EINVAL; /* edges only */
	WRITE_ONCE(trigger, type);
	return 0;
}

static struct irq_chip tg_irq_chip = {
	.name = "zeltestgpio",
	.irq_mask = tg_irq_mask,
	.irq_unmask = tg_irq_unmask,
	.irq_set_type = tg_irq_set_type,
};

static int tg_domain_map(struct irq_domain *d, unsigned int virq,
			 irq_hw_number_t hwirq)
{
	irq_set_chip_and_handler(virq, &tg_irq_chip, handle_simple_irq);
	irq_set_noprobe(virq);
	return 0;
}

static void tg_domain_unmap(struct irq_domain *d, unsigned int virq)
{
	irq_set_chip_and_handler(virq, NULL, NULL);
}

static const struct irq_domain_ops tg_domain_ops = {
	.map = tg_domain_map,
	.unmap = tg_domain_unmap,
	.xlate = irq_domain_xlate_twocell,
};

/* Runs in hard-interrupt context, like a real GPIO controller's handler. */
static void tg_fire(struct irq_work *work)
{
	generic_handle_domain_irq(domain, 0);
}

static struct irq_work fire_work = IRQ_WORK_INIT_HARD(tg_fire);

/* ---- GPIO side ---- */

static int tg_get(struct gpio_chip *gc, unsigned int offset)
{
	return READ_ONCE(level);
}

static int tg_get_direction(struct gpio_chip *gc, unsigned int offset)
{
	return GPIO_LINE_DIRECTION_IN;
}

static int tg_direction_input(struct gpio_chip *gc, unsigned int offset)
{
	return 0;
}

static int tg_to_irq(struct gpio_chip *gc, unsigned int offset)
{
	return irq_create_mapping(domain, offset);
}

static struct gpio_chip chip = {
	.label = "zeltestgpio",
	.owner = THIS_MODULE,
	.get = tg_get,
	.get_direction = tg_get_direction,
	.direction_input = tg_direction_input,
	.to_irq = tg_to_irq,
	.ngpio = 1,
	.can_sleep = false,
};

/* ---- debugfs control ---- */

static ssize_t line_write(struct file *file, const char __user *ubuf,
			  size_t count, loff_t *ppos)
{
	bool high;
	int old, type, err;

	err = kstrtobool_from_user(ubuf, count, &high);
	if (err)
		return err;
	mutex_lock(&line_lock);
	old = level;
	WRITE_ONCE(level, high ? 1 : 0);
	type = READ_ONCE(trigger);
	if ((!old && high && (type & IRQ_TYPE_EDGE_RISING)) ||
	    (old && !high && (type & IRQ_TYPE_EDGE_FALLING))) {
		irq_work_queue(&fire_work);
		irq_work_sync(&fire_work);
	}
	mutex_unlock(&line_lock);
	return count;
}

static ssize_t line_read(struct file *file, char __user *ubuf, size_t count,
			 loff_t *ppos)
{
	char buf[3];

	buf[0] = READ_ONCE(level) ? '1' : '0';
	buf[1] = '\n';
	buf[2] = '\0';
	return simple_read_from_buffer(ubuf, count, ppos, buf, 2);
}

static const struct file_operations line_fops = {
	.owner = THIS_MODULE,
	.read = line_read,
	.write = line_write,
	.llseek = default_llseek,
};

static irqreturn_t tg_claim_handler(int irq, void *dev)
{
	return IRQ_HANDLED;
}

static void tg_teardown(void)
{
	if (claimed_irq > 0)
		free_irq(claimed_irq, &chip);
	claimed_irq = 0;
	if (!IS_ERR_OR_NULL(claimed_class))
		class_destroy(claimed_class);
	claimed_class = NULL;
	debugfs_remove_recursive(dir);
	dir = NULL;
}

static int __init tg_init(void)
{
	int err;

	fwnode = irq_domain_alloc_named_fwnode("zeltestgpio");
	if (!fwnode)
		return -ENOMEM;
	domain = irq_domain_create_linear(fwnode, 1, &tg_domain_ops, NULL);
	if (!domain) {
		err = -ENOMEM;
		goto free_fwnode;
	}

	chip.base = base;
	err = gpiochip_add_data(&chip, NULL);
	if (err)
		goto remove_domain;

	dir = debugfs_create_dir("zeltestgpio", NULL);
	debugfs_create_file("line0", 0600, dir, NULL, &line_fops);

	if (claim_irq) {
		claimed_irq = irq_create_mapping(domain, 0);
		err = claimed_irq > 0 ? request_irq(claimed_irq, tg_claim_handler,
						    IRQF_TRIGGER_RISING,
						    "zeltestgpio-claim", &chip)
				      : -ENXIO;
		if (err) {
			claimed_irq = 0;
			goto teardown;
		}
	}
	if (claim_class) {
#if LINUX_VERSION_CODE >= KERNEL_VERSION(6, 4, 0)
		claimed_class = class_create("kap");
#else
		claimed_class = class_create(THIS_MODULE, "kap");
#endif
		if (IS_ERR(claimed_class)) {
			err = PTR_ERR(claimed_class);
			goto teardown;
		}
	}
	pr_info("zeltestgpio: line 0 at GPIO %d\n", base);
	return 0;

teardown:
	tg_teardown();
	gpiochip_remove(&chip);
remove_domain:
	irq_dispose_mapping(irq_find_mapping(domain, 0));
	irq_domain_remove(domain);
free_fwnode:
	irq_domain_free_fwnode(fwnode);
	return err;
}

static void __exit tg_exit(void)
{
	tg_teardown();
	gpiochip_remove(&chip);
	irq_dispose_mapping(irq_find_mapping(domain, 0));
	irq_domain_remove(domain);
	irq_domain_free_fwnode(fwnode);
}

module_init(tg_init);
module_exit(tg_exit);
